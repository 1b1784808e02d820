// Enumerations that several variables share, in the order the variables
// list them.
#pragma once

#include "variables/entry.h"

namespace vlk::variables {

inline constexpr Enum kNoYes[] = {
    {0, "|en|no|de|nein|fr|non|it|no"},
    {1, "|en|yes|de|ja|fr|oui|it|si"},
};

inline constexpr Enum kOffOn[] = {
    {0, "|en|off|de|aus|fr|Inactif|it|disattivato"},
    {1, "|en|on|de|an|fr|Actif|it|attivato"},
};

inline constexpr Enum kOffOnReset[] = {
    {0, "|en|off|de|aus|fr|Inactif|it|disattivato"},
    {1, "|en|on|de|an|fr|Actif|it|attivato"},
    {2, "|en|reset|de|rücksetzen|fr|reset|it|reset"},
};

inline constexpr Enum kNotActiveActive[] = {
    {0, "|en|not active"},
    {1, "|en|active"},
};

// Length units by their unit codes: m, ft, mm, inch.
inline constexpr Enum kLengthUnits[] = {
    {45, "|en|m"},
    {44, "|en|ft"},
    {49, "|en|mm"},
    {47, "|en|inch"},
};

// Units of the customer (volume, mass and length) scale.
inline constexpr Enum kCustomerUnits[] = {
    {57, "|en|%"},    {41, "|en|l"},     {236, "|en|hl"},    {43, "|en|m3"},    {244, "|en|dm3"},
    {245, "|en|cm3"}, {112, "|en|ft3"},  {40, "|en|usgal"},  {42, "|en|i gal"}, {61, "|en|kg"},
    {62, "|en|t"},    {63, "|en|lb"},    {64, "|en|ton"},    {45, "|en|m"},     {44, "|en|ft"},
    {49, "|en|mm"},   {47, "|en|inch"},  {251, "|en|"},
};

// States of a table transfer, reported through the status callbacks.
inline constexpr Enum kTransferStates[] = {
    {0, "IDLE"},
    {1, "UPLOAD_STARTED"},
    {2, "UPLOAD_ENDED"},
    {3, "UPLOAD_CANCELED"},
    {4, "DOWNLOAD_STARTED"},
    {5, "DOWNLOAD_ENDED"},
    {6, "DOWNLOAD_CANCELED"},
    {7, "ENTRY_READ_TABLE"},
    {8, "EXIT_READ_TABLE"},
    {9, "ENTRY_WRITE_TABLE"},
    {10, "EXIT_WRITE_TABLE"},
    {11, "ENTRY_PRE_UPLOAD"},
    {12, "EXIT_PRE_UPLOAD"},
    {13, "ENTRY_POST_UPLOAD"},
    {14, "EXIT_POST_UPLOAD"},
    {15, "ENTRY_PRE_DOWNLOAD"},
    {16, "EXIT_PRE_DOWNLOAD"},
    {17, "ENTRY_POST_DOWNLOAD"},
    {18, "EXIT_POST_DOWNLOAD"},
    {19, "PRE_ACTIVATE"},
    {20, "POST_ACTIVATE"},
    {21, "INVALID"},
};

inline constexpr Enum kTableDisplayTypes[] = {
    {0, "Undefined"},
    {1, "Standard"},
    {2, "DipTable"},
};

}  // namespace vlk::variables
