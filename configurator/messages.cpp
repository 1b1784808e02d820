/*
 * Keeps the configurator's interface texts in six languages and turns a key into finished text.
 * Each row of kMessages pairs a dotted key with its English, German, French, Italian, Spanish and
 * Dutch text. TextIn picks one column for a language code, falling back to English, and Find looks
 * up a row by key. Fill copies the chosen text while replacing each {name} placeholder with the
 * argument of that name. Say is the public entry to Fill for two shapes of argument list.
 * MessageTable exports the whole table in one language with placeholders left in. Messages and
 * MessageLanguages expose the rows and the language codes themselves.
 */
#include "configurator/messages.h"

#include <algorithm>
#include <array>

namespace vlk::configurator {
namespace {

// key, en, de, fr, it, es, nl
constexpr Message kMessages[] = {
    // ---- The page's frame
    {"tab.online", "Online", "Online", "En ligne", "Online", "En línea", "Online"},
    {"tab.offline", "Offline", "Offline", "Hors ligne", "Offline", "Sin conexión", "Offline"},
    {"tab.tables", "Tables", "Tabellen", "Tableaux", "Tabelle", "Tablas", "Tabellen"},
    {"tab.datasets", "Data sets", "Datensätze", "Jeux de données", "Set di dati", "Conjuntos de datos", "Datasets"},
    {"tab.observe", "Observe", "Beobachten", "Observer", "Osservare", "Observar", "Observeren"},
    {"tab.diagnostics", "Diagnostics", "Diagnose", "Diagnostic", "Diagnostica", "Diagnóstico", "Diagnose"},
    {"tab.universal", "Universal", "Universal", "Universel", "Universale", "Universal", "Universeel"},
    {"label.language", "Language", "Sprache", "Langue", "Lingua", "Idioma", "Taal"},
    {"label.access_code", "access code", "Zugangscode", "code d'accès", "codice di accesso", "código de acceso",
     "toegangscode"},
    {"label.dataset_file", "Data set file", "Datensatzdatei", "Fichier de données", "File del set di dati",
     "Archivo de datos", "Datasetbestand"},
    {"label.table", "Table", "Tabelle", "Tableau", "Tabella", "Tabla", "Tabel"},
    {"label.find", "find a parameter, method or menu", "Parameter, Methode oder Menü suchen",
     "chercher un paramètre, une méthode ou un menu", "cerca parametro, metodo o menu",
     "buscar parámetro, método o menú", "parameter, methode of menu zoeken"},
    {"table.lin", "Linearisation", "Linearisierung", "Linéarisation", "Linearizzazione", "Linealización",
     "Linearisatie"},
    {"table.dip", "Dip table", "Peiltabelle", "Table de jaugeage", "Tabella di taratura", "Tabla de calibración",
     "Peiltabel"},
    {"button.unlock", "Unlock", "Entsperren", "Déverrouiller", "Sblocca", "Desbloquear", "Ontgrendelen"},
    {"button.lock", "Lock", "Sperren", "Verrouiller", "Blocca", "Bloquear", "Vergrendelen"},
    {"button.read_table", "Read from device", "Aus dem Gerät lesen", "Lire de l'appareil", "Leggi dal dispositivo",
     "Leer del equipo", "Uit apparaat lezen"},
    {"button.write_table", "Write to device", "In das Gerät schreiben", "Écrire dans l'appareil",
     "Scrivi nel dispositivo", "Escribir en el equipo", "Naar apparaat schrijven"},
    {"button.upload", "Upload from device", "Aus dem Gerät auslesen", "Lire les paramètres de l'appareil",
     "Leggi i parametri dal dispositivo", "Leer los parámetros del equipo", "Parameters uit apparaat lezen"},
    {"button.compare", "Compare with device", "Mit dem Gerät vergleichen", "Comparer avec l'appareil",
     "Confronta con il dispositivo", "Comparar con el equipo", "Met apparaat vergelijken"},
    {"button.download", "Download to device", "In das Gerät übertragen", "Transférer vers l'appareil",
     "Trasferisci al dispositivo", "Transferir al equipo", "Naar apparaat overdragen"},
    {"button.refresh", "Refresh", "Aktualisieren", "Actualiser", "Aggiorna", "Actualizar", "Vernieuwen"},
    {"button.set", "Set", "Übernehmen", "Appliquer", "Applica", "Aplicar", "Toepassen"},
    {"button.ok", "OK", "OK", "OK", "OK", "Aceptar", "OK"},
    {"button.cancel", "Cancel", "Abbrechen", "Annuler", "Annulla", "Cancelar", "Annuleren"},
    {"button.continue", "Continue", "Weiter", "Continuer", "Continua", "Continuar", "Doorgaan"},
    {"button.login", "Log in", "Anmelden", "Se connecter", "Accedi", "Iniciar sesión", "Aanmelden"},
    {"hint.universal", "What the device tells through the universal commands every HART device answers.",
     "Was das Gerät über die universellen Kommandos mitteilt, die jedes HART-Gerät beantwortet.",
     "Ce que l'appareil indique par les commandes universelles auxquelles répond tout appareil HART.",
     "Ciò che il dispositivo comunica con i comandi universali a cui risponde ogni dispositivo HART.",
     "Lo que el equipo indica mediante los comandos universales que responde todo equipo HART.",
     "Wat het apparaat meldt via de universele commando's die elk HART-apparaat beantwoordt."},
    {"label.text", "Text", "Text", "Texte", "Testo", "Texto", "Tekst"},
    {"button.write", "Write", "Schreiben", "Écrire", "Scrivi", "Escribir", "Schrijven"},
    {"hint.offline",
     "The offline tree edits the values held on this computer (a data set in the making); nothing is sent to the "
     "device.",
     "Der Offline-Baum bearbeitet die auf diesem Rechner gehaltenen Werte (einen entstehenden Datensatz); nichts "
     "wird an das Gerät gesendet.",
     "L'arbre hors ligne modifie les valeurs gardées sur cet ordinateur (un jeu de données en préparation) ; rien "
     "n'est envoyé à l'appareil.",
     "L'albero offline modifica i valori tenuti su questo computer (un set di dati in preparazione); nulla viene "
     "inviato al dispositivo.",
     "El árbol sin conexión edita los valores guardados en este ordenador (un conjunto de datos en preparación); no "
     "se envía nada al equipo.",
     "De offline boom bewerkt de waarden op deze computer (een dataset in wording); er wordt niets naar het apparaat "
     "gestuurd."},
    {"token.ask", "This configurator listens beyond this computer. Type the token that ddhost serve printed:",
     "Dieser Konfigurator ist über diesen Rechner hinaus erreichbar. Geben Sie das Token ein, das ddhost serve "
     "ausgegeben hat:",
     "Ce configurateur est accessible au-delà de cet ordinateur. Saisissez le jeton affiché par ddhost serve :",
     "Questo configuratore è raggiungibile oltre questo computer. Inserire il token stampato da ddhost serve:",
     "Este configurador es accesible más allá de este ordenador. Escriba el token que mostró ddhost serve:",
     "Deze configurator is buiten deze computer bereikbaar. Typ het token dat ddhost serve heeft getoond:"},
    {"token.busy", "Too many tries at once; wait a moment.", "Zu viele Versuche auf einmal; bitte kurz warten.",
     "Trop d'essais à la fois ; attendez un instant.", "Troppi tentativi insieme; attendere un momento.",
     "Demasiados intentos a la vez; espere un momento.", "Te veel pogingen tegelijk; wacht even."},
    {"token.wrong", "That is not the token.", "Das ist nicht das Token.", "Ce n'est pas le jeton.",
     "Questo non è il token.", "Ese no es el token.", "Dat is niet het token."},

    // ---- Access
    {"access.locked", "locked", "gesperrt", "verrouillé", "bloccato", "bloqueado", "vergrendeld"},
    {"access.user", "user level", "Benutzerebene", "niveau utilisateur", "livello utente", "nivel de usuario",
     "gebruikersniveau"},
    {"access.service", "service level", "Serviceebene", "niveau service", "livello assistenza", "nivel de servicio",
     "serviceniveau"},
    {"access.debug", "debug level", "Debugebene", "niveau débogage", "livello debug", "nivel de depuración",
     "debugniveau"},
    {"entry.read_only", "read-only", "nur lesbar", "lecture seule", "sola lettura", "solo lectura", "alleen lezen"},
    {"entry.upper_case", "upper case only: lower-case letters are taken as upper case",
     "nur Großbuchstaben: Kleinbuchstaben werden als Großbuchstaben übernommen",
     "majuscules seulement : les minuscules sont prises en majuscules",
     "solo maiuscole: le minuscole sono prese come maiuscole",
     "solo mayúsculas: las minúsculas se toman como mayúsculas",
     "alleen hoofdletters: kleine letters worden als hoofdletters overgenomen"},
    {"entry.at_most", "at most {n} characters", "höchstens {n} Zeichen", "{n} caractères au plus",
     "al massimo {n} caratteri", "como máximo {n} caracteres", "hoogstens {n} tekens"},
    {"entry.locked", "locked: {level}", "gesperrt: {level}", "verrouillé : {level}", "bloccato: {level}",
     "bloqueado: {level}", "vergrendeld: {level}"},
    {"entry.not_writable", "not writable now", "jetzt nicht schreibbar", "non modifiable maintenant",
     "non scrivibile ora", "no modificable ahora", "nu niet schrijfbaar"},
    {"unlock.number", "The access code is a number.", "Der Zugangscode ist eine Zahl.",
     "Le code d'accès est un nombre.", "Il codice di accesso è un numero.", "El código de acceso es un número.",
     "De toegangscode is een getal."},
    {"unlock.failed", "The access code did not unlock the device; it stays locked.",
     "Der Zugangscode hat das Gerät nicht entsperrt; es bleibt gesperrt.",
     "Le code d'accès n'a pas déverrouillé l'appareil ; il reste verrouillé.",
     "Il codice di accesso non ha sbloccato il dispositivo; resta bloccato.",
     "El código de acceso no ha desbloqueado el equipo; sigue bloqueado.",
     "De toegangscode heeft het apparaat niet ontgrendeld; het blijft vergrendeld."},
    {"unlock.done", "Unlocked: {level}", "Entsperrt: {level}", "Déverrouillé : {level}", "Sbloccato: {level}",
     "Desbloqueado: {level}", "Ontgrendeld: {level}"},

    // ---- Values and edits
    {"check.number", "not a number", "keine Zahl", "pas un nombre", "non è un numero", "no es un número", "geen getal"},
    {"check.whole", "a whole number is needed", "eine ganze Zahl ist nötig", "un nombre entier est requis",
     "serve un numero intero", "se necesita un número entero", "een geheel getal is nodig"},
    {"check.range", "from {min} to {max}", "von {min} bis {max}", "de {min} à {max}", "da {min} a {max}",
     "de {min} a {max}", "van {min} tot {max}"},
    {"check.chars", "at most {n} characters", "höchstens {n} Zeichen", "au plus {n} caractères",
     "al massimo {n} caratteri", "como máximo {n} caracteres", "hoogstens {n} tekens"},
    {"value.none", "none", "keine", "aucun", "nessuno", "ninguno", "geen"},
    {"write.reread", "{n} related values read again", "{n} abhängige Werte neu gelesen", "{n} valeurs liées relues",
     "{n} valori collegati riletti", "{n} valores relacionados leídos de nuevo",
     "{n} verwante waarden opnieuw gelezen"},

    // ---- Methods
    {"method.done", "{method}: done", "{method}: fertig", "{method} : terminé", "{method}: completato",
     "{method}: terminado", "{method}: klaar"},
    {"method.aborted", "{method}: aborted", "{method}: abgebrochen", "{method} : interrompu", "{method}: interrotto",
     "{method}: interrumpido", "{method}: afgebroken"},
    {"method.available", "available", "verfügbar", "disponible", "disponibile", "disponible", "beschikbaar"},
    {"method.not_available", "not available now: {why}", "jetzt nicht verfügbar: {why}",
     "non disponible maintenant : {why}", "non disponibile ora: {why}", "no disponible ahora: {why}",
     "nu niet beschikbaar: {why}"},
    {"condition.locked", "only while the device is locked (now: {now})", "nur bei gesperrtem Gerät (jetzt: {now})",
     "seulement si l'appareil est verrouillé (maintenant : {now})", "solo con dispositivo bloccato (ora: {now})",
     "solo con el equipo bloqueado (ahora: {now})", "alleen als het apparaat vergrendeld is (nu: {now})"},
    {"condition.level", "needs the {level} (now: {now})", "erfordert {level} (jetzt: {now})",
     "nécessite le {level} (maintenant : {now})", "richiede il {level} (ora: {now})",
     "requiere el {level} (ahora: {now})", "vereist {level} (nu: {now})"},
    {"condition.values", "only while {what} is {values} (now: {now})", "nur wenn {what} {values} ist (jetzt: {now})",
     "seulement si {what} est {values} (maintenant : {now})", "solo se {what} è {values} (ora: {now})",
     "solo si {what} es {values} (ahora: {now})", "alleen als {what} {values} is (nu: {now})"},
    {"condition.other", "not offered in the device's present state", "im jetzigen Zustand des Geräts nicht angeboten",
     "non proposé dans l'état actuel de l'appareil", "non offerto nello stato attuale del dispositivo",
     "no ofrecido en el estado actual del equipo", "niet beschikbaar in de huidige toestand van het apparaat"},
    {"condition.or", " or ", " oder ", " ou ", " o ", " o ", " of "},

    // ---- Device status
    {"status.summary", "status", "Status", "état", "stato", "estado", "status"},
    {"status.ok", "device OK", "Gerät OK", "appareil OK", "dispositivo OK", "equipo OK", "apparaat OK"},
    {"status.alarm.one", "1 alarm", "1 Alarm", "1 alarme", "1 allarme", "1 alarma", "1 alarm"},
    {"status.alarm.many", "{n} alarms", "{n} Alarme", "{n} alarmes", "{n} allarmi", "{n} alarmas", "{n} alarmen"},
    {"status.error.one", "1 error", "1 Fehler", "1 erreur", "1 errore", "1 error", "1 fout"},
    {"status.error.many", "{n} errors", "{n} Fehler", "{n} erreurs", "{n} errori", "{n} errores", "{n} fouten"},
    {"status.warning.one", "1 warning", "1 Warnung", "1 avertissement", "1 avviso", "1 advertencia", "1 waarschuwing"},
    {"status.warning.many", "{n} warnings", "{n} Warnungen", "{n} avertissements", "{n} avvisi", "{n} advertencias",
     "{n} waarschuwingen"},
    {"status.alarms", "alarms", "Alarme", "alarmes", "allarmi", "alarmas", "alarmen"},
    {"status.errors", "errors", "Fehler", "erreurs", "errori", "errores", "fouten"},
    {"status.warnings", "warnings", "Warnungen", "avertissements", "avvisi", "advertencias", "waarschuwingen"},
    {"status.notes", "notes", "Hinweise", "remarques", "note", "notas", "opmerkingen"},
    {"status.alarm", "alarm", "Alarm", "alarme", "allarme", "alarma", "alarm"},
    {"status.error", "error", "Fehler", "erreur", "errore", "error", "fout"},
    {"status.warning", "warning", "Warnung", "avertissement", "avviso", "advertencia", "waarschuwing"},
    {"status.note", "note", "Hinweis", "remarque", "nota", "nota", "opmerking"},
    {"status.reported", "Reported now", "Jetzt gemeldet", "Signalés maintenant", "Segnalati ora", "Señalados ahora",
     "Nu gemeld"},
    {"status.not_reported", "Not reported", "Nicht gemeldet", "Non signalés", "Non segnalati", "No señalados",
     "Niet gemeld"},
    {"status.unread", "status not read: {why}", "Status nicht gelesen: {why}", "état non lu : {why}",
     "stato non letto: {why}", "estado no leído: {why}", "status niet gelezen: {why}"},
    {"device.changed", "The device was changed elsewhere; the page shows it as it is now.",
     "Das Gerät wurde anderswo geändert; die Seite zeigt es, wie es jetzt ist.",
     "L'appareil a été modifié ailleurs ; la page le montre tel qu'il est maintenant.",
     "Il dispositivo è stato modificato altrove; la pagina lo mostra com'è ora.",
     "El equipo se ha cambiado en otro lugar; la página lo muestra como está ahora.",
     "Het apparaat is elders gewijzigd; de pagina toont het zoals het nu is."},
    {"device.restarted", "The device restarted; the page shows it as it is now.",
     "Das Gerät wurde neu gestartet; die Seite zeigt es, wie es jetzt ist.",
     "L'appareil a redémarré ; la page le montre tel qu'il est maintenant.",
     "Il dispositivo si è riavviato; la pagina lo mostra com'è ora.",
     "El equipo se ha reiniciado; la página lo muestra como está ahora.",
     "Het apparaat is opnieuw gestart; de pagina toont het zoals het nu is."},

    // ---- Progress
    {"progress.table.lin", "linearisation table", "Linearisierungstabelle", "table de linéarisation",
     "tabella di linearizzazione", "tabla de linealización", "linearisatietabel"},
    {"progress.table.dip", "dip table", "Peiltabelle", "table de jaugeage", "tabella di taratura",
     "tabla de calibración", "peiltabel"},
    {"progress.reading_table", "reading {table}: point {n} of {total}", "{table} lesen: Punkt {n} von {total}",
     "lecture, {table} : point {n} sur {total}", "lettura, {table}: punto {n} di {total}",
     "lectura, {table}: punto {n} de {total}", "{table} lezen: punt {n} van {total}"},
    {"progress.writing_table", "writing {table}: point {n} of {total}", "{table} schreiben: Punkt {n} von {total}",
     "écriture, {table} : point {n} sur {total}", "scrittura, {table}: punto {n} di {total}",
     "escritura, {table}: punto {n} de {total}", "{table} schrijven: punt {n} van {total}"},
    {"progress.done", "done", "fertig", "terminé", "completato", "terminado", "klaar"},
    {"progress.cancelled", "cancelled", "abgebrochen", "annulé", "annullato", "cancelado", "geannuleerd"},
    {"progress.invalid", "the table is not valid", "die Tabelle ist ungültig", "la table n'est pas valide",
     "la tabella non è valida", "la tabla no es válida", "de tabel is ongeldig"},
    {"progress.connecting", "connecting", "Verbindung aufbauen", "connexion", "connessione", "conectando", "verbinden"},
    {"progress.preparing_upload", "preparing the upload", "Auslesen vorbereiten", "préparation de la lecture",
     "preparazione della lettura", "preparando la lectura", "uitlezen voorbereiden"},
    {"progress.finishing_upload", "finishing the upload", "Auslesen abschließen", "fin de la lecture",
     "conclusione della lettura", "terminando la lectura", "uitlezen afronden"},
    {"progress.checking_device", "checking the device", "Gerät prüfen", "vérification de l'appareil",
     "verifica del dispositivo", "comprobando el equipo", "apparaat controleren"},
    {"progress.preparing_download", "preparing the download", "Übertragung vorbereiten", "préparation du transfert",
     "preparazione del trasferimento", "preparando la transferencia", "overdracht voorbereiden"},
    {"progress.finishing_download", "finishing the download", "Übertragung abschließen", "fin du transfert",
     "conclusione del trasferimento", "terminando la transferencia", "overdracht afronden"},
    {"progress.reading", "reading values: {n} of {total}", "Werte lesen: {n} von {total}",
     "lecture des valeurs : {n} sur {total}", "lettura dei valori: {n} di {total}", "leyendo valores: {n} de {total}",
     "waarden lezen: {n} van {total}"},
    {"progress.checking", "checking values: {n} of {total}", "Werte prüfen: {n} von {total}",
     "vérification des valeurs : {n} sur {total}", "verifica dei valori: {n} di {total}",
     "comprobando valores: {n} de {total}", "waarden controleren: {n} van {total}"},
    {"progress.comparing", "comparing with the device: {n} of {total}", "mit dem Gerät vergleichen: {n} von {total}",
     "comparaison avec l'appareil : {n} sur {total}", "confronto con il dispositivo: {n} di {total}",
     "comparando con el equipo: {n} de {total}", "met apparaat vergelijken: {n} van {total}"},
    {"progress.writing", "writing values: {n} of {total}", "Werte schreiben: {n} von {total}",
     "écriture des valeurs : {n} sur {total}", "scrittura dei valori: {n} di {total}",
     "escribiendo valores: {n} de {total}", "waarden schrijven: {n} van {total}"},
    {"progress.reading_back", "reading back: {n} of {total}", "Zurücklesen: {n} von {total}",
     "relecture : {n} sur {total}", "rilettura: {n} di {total}", "releyendo: {n} de {total}",
     "teruglezen: {n} van {total}"},

    // ---- Data sets
    {"dataset.uploaded", "{n} parameters read and saved as {file}", "{n} Parameter gelesen und als {file} gespeichert",
     "{n} paramètres lus et enregistrés sous {file}", "{n} parametri letti e salvati come {file}",
     "{n} parámetros leídos y guardados como {file}", "{n} parameters gelezen en opgeslagen als {file}"},
    {"dataset.missing", "{n} value(s) the device would not give are not in the data set (listed under \"missing\")",
     "{n} Wert(e), die das Gerät nicht lieferte, fehlen im Datensatz (unter \"missing\" aufgeführt)",
     "{n} valeur(s) que l'appareil n'a pas données manquent au jeu de données (listées sous \"missing\")",
     "{n} valore/i che il dispositivo non ha fornito mancano nel set di dati (elencati in \"missing\")",
     "{n} valor(es) que el equipo no dio faltan en el conjunto de datos (listados en \"missing\")",
     "{n} waarde(n) die het apparaat niet gaf ontbreken in de dataset (vermeld onder \"missing\")"},
    {"button.save_dataset", "Save as data set", "Als Datensatz speichern", "Enregistrer le jeu de données",
     "Salva come set di dati", "Guardar como conjunto de datos", "Als dataset opslaan"},
    {"button.last_upload", "Take the last upload", "Letzten Upload übernehmen", "Reprendre la dernière lecture",
     "Usa l'ultima lettura", "Usar la última lectura", "Laatste uitlezing nemen"},
    {"offline.loaded", "{file}: {n} values taken for offline work",
     "{file}: {n} Werte für die Offline-Arbeit übernommen", "{file} : {n} valeurs reprises pour le travail hors ligne",
     "{file}: {n} valori presi per il lavoro offline", "{file}: {n} valores tomados para el trabajo sin conexión",
     "{file}: {n} waarden overgenomen voor offline werk"},
    {"offline.saved", "{n} offline values saved as {file}", "{n} Offline-Werte als {file} gespeichert",
     "{n} valeurs hors ligne enregistrées sous {file}", "{n} valori offline salvati come {file}",
     "{n} valores sin conexión guardados como {file}", "{n} offline waarden opgeslagen als {file}"},
    {"dataset.chosen", "{file}: {n} parameters", "{file}: {n} Parameter", "{file} : {n} paramètres",
     "{file}: {n} parametri", "{file}: {n} parámetros", "{file}: {n} parameters"},
    {"dataset.bad", "{file} is no data set: {why}", "{file} ist kein Datensatz: {why}",
     "{file} n'est pas un jeu de données : {why}", "{file} non è un set di dati: {why}",
     "{file} no es un conjunto de datos: {why}", "{file} is geen dataset: {why}"},
    {"compare.differ", "{differ} of {total} differ", "{differ} von {total} weichen ab",
     "{differ} sur {total} diffèrent", "{differ} su {total} differiscono", "{differ} de {total} difieren",
     "{differ} van {total} verschillen"},
    {"compare.none", "no differences", "keine Abweichungen", "aucune différence", "nessuna differenza",
     "ninguna diferencia", "geen verschillen"},
    {"compare.skipped", "{n} not compared (measured values, access codes, values held here only)",
     "{n} nicht verglichen (Messwerte, Zugangscodes, nur hier gehaltene Werte)",
     "{n} non comparés (valeurs mesurées, codes d'accès, valeurs gardées ici seulement)",
     "{n} non confrontati (valori misurati, codici di accesso, valori tenuti solo qui)",
     "{n} no comparados (valores medidos, códigos de acceso, valores guardados solo aquí)",
     "{n} niet vergeleken (meetwaarden, toegangscodes, alleen hier bewaarde waarden)"},
    {"compare.file", "file", "Datei", "fichier", "file", "archivo", "bestand"},
    {"compare.device", "device", "Gerät", "appareil", "dispositivo", "equipo", "apparaat"},
    {"download.confirm", "Write the values of this data set that differ from the device into the device?",
     "Die Werte dieses Datensatzes, die vom Gerät abweichen, in das Gerät schreiben?",
     "Écrire dans l'appareil les valeurs de ce jeu de données qui en diffèrent ?",
     "Scrivere nel dispositivo i valori di questo set di dati che differiscono?",
     "¿Escribir en el equipo los valores de este conjunto de datos que difieren?",
     "De waarden van deze dataset die van het apparaat afwijken naar het apparaat schrijven?"},
    {"plan.title", "Download plan", "Übertragungsplan", "Plan du transfert", "Piano del trasferimento",
     "Plan de transferencia", "Overdrachtsplan"},
    {"plan.writes", "{n} values will change:", "{n} Werte werden geändert:", "{n} valeurs vont changer :",
     "{n} valori cambieranno:", "{n} valores cambiarán:", "{n} waarden worden gewijzigd:"},
    {"plan.tables", "{n} table points will change (the download writes the tables)",
     "{n} Tabellenpunkte werden geändert (die Übertragung schreibt die Tabellen)",
     "{n} points de tableau vont changer (le transfert écrit les tableaux)",
     "{n} punti delle tabelle cambieranno (il trasferimento scrive le tabelle)",
     "{n} puntos de tabla cambiarán (la transferencia escribe las tablas)",
     "{n} tabelpunten worden gewijzigd (de overdracht schrijft de tabellen)"},
    {"plan.held", "{n} values the device holds already", "{n} Werte hat das Gerät bereits",
     "{n} valeurs que l'appareil a déjà", "{n} valori che il dispositivo ha già", "{n} valores que el equipo ya tiene",
     "{n} waarden heeft het apparaat al"},
    {"plan.read_only", "{n} read-only values are not written", "{n} schreibgeschützte Werte werden nicht geschrieben",
     "{n} valeurs en lecture seule ne sont pas écrites", "{n} valori di sola lettura non vengono scritti",
     "{n} valores de solo lectura no se escriben", "{n} alleen-lezen waarden worden niet geschreven"},
    {"plan.not_now", "Not written, and why:", "Nicht geschrieben, und warum:", "Non écrites, et pourquoi :",
     "Non scritti, e perché:", "No se escriben, y por qué:", "Niet geschreven, en waarom:"},
    {"plan.nothing", "The device holds every value of this data set already: nothing to write.",
     "Das Gerät hat alle Werte dieses Datensatzes bereits: nichts zu schreiben.",
     "L'appareil a déjà toutes les valeurs de ce jeu de données : rien à écrire.",
     "Il dispositivo ha già tutti i valori di questo set di dati: niente da scrivere.",
     "El equipo ya tiene todos los valores de este conjunto de datos: nada que escribir.",
     "Het apparaat heeft alle waarden van deze dataset al: niets te schrijven."},
    {"button.write_all", "Write all", "Alle schreiben", "Tout écrire", "Scrivi tutto", "Escribir todo",
     "Alles schrijven"},
    {"button.discard", "Discard", "Verwerfen", "Abandonner", "Scarta", "Descartar", "Verwerpen"},
    {"button.undo", "Undo", "Rückgängig", "Annuler la modification", "Annulla modifica", "Deshacer", "Ongedaan maken"},
    {"button.report", "Report", "Bericht", "Rapport", "Rapporto", "Informe", "Rapport"},
    {"button.report_pdf", "Report (PDF)", "Bericht (PDF)", "Rapport (PDF)", "Rapporto (PDF)", "Informe (PDF)",
     "Rapport (PDF)"},
    {"changes.count", "{n} changes not written yet", "{n} Änderungen noch nicht geschrieben",
     "{n} modifications pas encore écrites", "{n} modifiche non ancora scritte", "{n} cambios aún sin escribir",
     "{n} wijzigingen nog niet geschreven"},
    {"changes.written", "{n} values written", "{n} Werte geschrieben", "{n} valeurs écrites", "{n} valori scritti",
     "{n} valores escritos", "{n} waarden geschreven"},
    {"confirm.procedure", "{label} = {value} starts a procedure in the device. Go on?",
     "{label} = {value} startet einen Vorgang im Gerät. Fortfahren?",
     "{label} = {value} lance une procédure dans l'appareil. Continuer ?",
     "{label} = {value} avvia una procedura nel dispositivo. Continuare?",
     "{label} = {value} inicia un procedimiento en el equipo. ¿Continuar?",
     "{label} = {value} start een procedure in het apparaat. Doorgaan?"},
    {"undo.title", "Write these former values back into the device?",
     "Diese früheren Werte wieder in das Gerät schreiben?", "Réécrire ces anciennes valeurs dans l'appareil ?",
     "Riscrivere questi valori precedenti nel dispositivo?",
     "¿Volver a escribir estos valores anteriores en el equipo?",
     "Deze vorige waarden terugschrijven naar het apparaat?"},
    {"undo.none", "No change of this device is kept.", "Keine Änderung dieses Geräts ist gespeichert.",
     "Aucune modification de cet appareil n'est gardée.", "Nessuna modifica di questo dispositivo è conservata.",
     "No se guarda ningún cambio de este equipo.", "Er is geen wijziging van dit apparaat bewaard."},
    {"undo.done", "{n} values written back", "{n} Werte zurückgeschrieben", "{n} valeurs réécrites",
     "{n} valori riscritti", "{n} valores reescritos", "{n} waarden teruggeschreven"},
    {"menu.offline_root", "Values on this computer", "Werte auf diesem Rechner", "Valeurs sur cet ordinateur",
     "Valori su questo computer", "Valores en este ordenador", "Waarden op deze computer"},
    {"download.done", "{written} written, {unchanged} unchanged, {skipped} not for writing",
     "{written} geschrieben, {unchanged} unverändert, {skipped} nicht zu schreiben",
     "{written} écrites, {unchanged} inchangées, {skipped} à ne pas écrire",
     "{written} scritti, {unchanged} invariati, {skipped} da non scrivere",
     "{written} escritos, {unchanged} sin cambios, {skipped} no se escriben",
     "{written} geschreven, {unchanged} ongewijzigd, {skipped} niet te schrijven"},

    // ---- Observing and finding
    {"observe.min", "min", "min", "min", "min", "mín", "min"},
    {"observe.max", "max", "max", "max", "max", "máx", "max"},
    {"find.none", "nothing found for “{text}”", "nichts gefunden für „{text}“", "rien trouvé pour « {text} »",
     "nessun risultato per «{text}»", "nada encontrado para «{text}»", "niets gevonden voor ‘{text}’"},
    {"find.variable", "parameter", "Parameter", "paramètre", "parametro", "parámetro", "parameter"},
    {"find.method", "method", "Methode", "méthode", "metodo", "método", "methode"},
    {"find.menu", "menu", "Menü", "menu", "menu", "menú", "menu"},
    {"find.no_menu", "in no menu", "in keinem Menü", "dans aucun menu", "in nessun menu", "en ningún menú",
     "in geen menu"},
};

// The codes follow the column order of each row, English first. TextIn does not read this array;
// it tests the codes itself. So a language is added by hand in three places kept in step: a column
// of Message, a code here and a branch in TextIn.
constexpr std::array<std::string_view, 6> kLanguages = {"en", "de", "fr", "it", "es", "nl"};

// Returns the text of m in lang. English is used for "en", for any code that is not one of the
// five tested (matching is exact, so "DE" or "de-CH" gets English), and for a row whose column for
// lang is empty.
std::string_view TextIn(const Message& m, std::string_view lang) {
  std::string_view t;
  // The tests need no else, because lang can equal at most one code, so at most one of them sets
  // t.
  if (lang == "de") t = m.de;
  if (lang == "fr") t = m.fr;
  if (lang == "it") t = m.it;
  if (lang == "es") t = m.es;
  if (lang == "nl") t = m.nl;
  // One empty check covers two cases: no code matched, or the matched column is empty. So the
  // fallback to English is decided row by row, and a row missing one translation still shows
  // English for it.
  return t.empty() ? m.en : t;
}

// Searches the rows in table order, so a lookup costs up to one comparison per row. If a key is
// listed twice the first row wins. An unknown key gives nullptr.
const Message* Find(std::string_view key) {
  // Whole keys are compared exactly, so a prefix such as "tab" finds nothing, not "tab.online".
  for (const auto& m : kMessages)
    if (m.key == key) return &m;
  return nullptr;
}

}  // namespace

// The span views the static table itself, so it stays valid for the whole run of the program and
// copies no rows.
std::span<const Message> Messages() {
  return kMessages;
}

// Language codes in the same order as the text columns of each row, en first.
std::span<const std::string_view> MessageLanguages() {
  return kLanguages;
}

namespace {

// Args is any range whose elements have a first to compare with a placeholder name and a second to
// append to a std::string. Both Say overloads share this one body, so they fill text the same way.
template <class Args>
std::string Fill(std::string_view key, std::string_view lang, const Args& args) {
  const Message* m = Find(key);
  // An unknown key is returned as itself, with no placeholders filled. A key with no row therefore
  // shows up on screen as the key.
  if (!m) return std::string(key);
  const std::string_view text = TextIn(*m, lang);
  // The output is built as it goes, because an argument can be longer or shorter than the
  // placeholder it replaces.
  std::string out;
  // Copies the text byte by byte. Braces are single bytes that never occur inside a multibyte
  // UTF-8 sequence, so accented letters and typographic quotes pass through whole.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{') {
      // A placeholder runs from this brace to the next closing brace after it, whatever lies
      // between.
      const auto close = text.find('}', i);
      // With no closing brace left, this brace falls through to the copy below. So do the bytes
      // after it, one per turn of the loop.
      if (close != std::string_view::npos) {
        // For "{n} alarms" with i = 0 and close = 2, the name is the single character n.
        const auto name = text.substr(i + 1, close - i - 1);
        // The first argument with that name wins. An argument that no placeholder names is simply
        // never used.
        const auto arg = std::find_if(args.begin(), args.end(), [&](const auto& a) { return a.first == name; });
        // A placeholder with no argument is not dropped. Its opening brace is copied below and the
        // scan goes on from the next byte, so "{min}" with no min argument stays in the output as
        // written.
        if (arg != args.end()) {
          // The argument is appended to the output, not put back into text, so braces inside an
          // argument's value are never read as placeholders.
          out += arg->second;
          // With close = 2 the loop's ++i resumes at 3, just past the brace. With n = "3", "{n}
          // alarms" becomes "3 alarms".
          i = close;
          continue;
        }
      }
    }
    // Ordinary bytes, and an opening brace that starts no filled placeholder, are copied one at a
    // time.
    out += text[i];
  }
  return out;
}

}  // namespace

// Fills the text for key in lang from args as given; the rules are those of Fill.
std::string Say(std::string_view key, std::string_view lang, MessageArgs args) {
  return Fill(key, lang, args);
}

// The same fill for a list of name and value pairs built at run time. Each pair's first is
// compared with the placeholder name, and its second is appended.
std::string Say(std::string_view key, std::string_view lang,
                std::span<const std::pair<std::string, std::string>> args) {
  return Fill(key, lang, args);
}

// Gives every row's raw text in lang, keyed by message key. Placeholders are left unfilled, so
// whoever reads the table fills "{n}" itself. ordered_json keeps the rows in table order. If a key
// is listed twice, the later row's text overwrites the earlier one, unlike Find, which returns the
// first.
nlohmann::ordered_json MessageTable(std::string_view lang) {
  // Made an object from the start, so the result is an object rather than null.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  // Each key gets its text through TextIn, so the fallback to English matches what Say shows for
  // the same key and language.
  for (const auto& m : kMessages) j[std::string(m.key)] = std::string(TextIn(m, lang));
  return j;
}

}  // namespace vlk::configurator
