// What every method body works with: the run it serves and a thin wrapper
// over the host's method runtime that performs the abort check after each
// send, prompt and abort request.
//
// A body takes its runtime first (constructing a Body does that), then talks
// to the device and the host's variables only through it. When a check finds
// the run aborted outside an abort run, the Body runs the registered abort
// methods and throws Ended; the runner catches it, so the body's remaining
// statements never run.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "component/context.h"

namespace vlk::methods::detail {

// What ExecuteMethodBody was given for one run; the body never writes any of
// it.
struct Run {
  const Context& ctx;
  std::string& name;
  host::ItemPtr& obj;
  const host::VBool& in_abort;
};

// The body ended through the abort sequence.
struct Ended {};

// Whether an assignment goes through AssignInt (16-bit) or AssignLong (32-bit).
enum class Width { Int, Long };

// Codes of StatusCallback_StdLin and StatusCallback_DipTbl.
enum Status : std::int16_t {
  kIdle = 0,
  kEntryReadTable = 7,
  kExitReadTable = 8,
  kEntryWriteTable = 9,
  kExitWriteTable = 10,
  kEntryPreUpload = 11,
  kExitPreUpload = 12,
  kEntryPostUpload = 13,
  kExitPostUpload = 14,
  kEntryPreDownload = 15,
  kExitPreDownload = 16,
  kEntryPostDownload = 17,
  kExitPostDownload = 18,
  kPreActivate = 19,
  kPostActivate = 20,
  kInvalid = 21,
};

// Device parameters reached by index through commands 172 and 173.
namespace param {
inline constexpr std::int16_t kOperationCode = 0;
inline constexpr std::int16_t kDistanceUnit = 25;
inline constexpr std::int16_t kCustomerUnit = 26;
inline constexpr std::int16_t kReset = 35;
inline constexpr std::int16_t kEmptyCalibration = 45;
inline constexpr std::int16_t kLinearisation = 55;
inline constexpr std::int16_t kMamFilterBorder = 92;
inline constexpr std::int16_t kStartMappingRecord = 110;
inline constexpr std::int16_t kLevelUllageMode = 126;
inline constexpr std::int16_t kCustTankMap = 246;
inline constexpr std::int16_t kDipTableSetState = 756;
inline constexpr std::int16_t kDipTablePointsHandling = 757;
inline constexpr std::int16_t kDipTableStorePoint = 760;
inline constexpr std::int16_t kDipTableDeleteAllPoints = 765;
inline constexpr std::int16_t kDetectionWindow = 965;
}  // namespace param

// HART commands the bodies send.
namespace cmd {
inline constexpr std::int32_t kReadUniqueIdentifier = 0;
inline constexpr std::int32_t kResetConfigurationChangeFlag = 38;
inline constexpr std::int32_t kPerformMasterReset = 42;
inline constexpr std::int32_t kReadIndexParameter = 172;
inline constexpr std::int32_t kWriteIndexParameter = 173;
}  // namespace cmd

// One of the device's two 32-point tables: point k has device index
// first + k and travels in `transaction` of commands 172/173, selected by the
// index variable.
struct Table {
  std::string_view index;
  std::int16_t first;
  std::int32_t transaction;
  std::string_view status;
  std::string_view progress;
};
inline constexpr std::int16_t kTablePoints = 32;
inline constexpr Table kStdLin{"Lin2index", 212, 10, "StatusCallback_StdLin", "ProgressCallback_StdLin"};
inline constexpr Table kDipTbl{"Dip2index", 468, 11, "StatusCallback_DipTbl", "ProgressCallback_DipTbl"};

// `value` as a 16-bit integer; an AutomationError "Overflow" when it does not
// fit (a counter past 32767, say), never a wrapped value.
std::int16_t CheckedInt(std::int32_t value);

class Body {
 public:
  // Takes the runtime for this run (CreateMethodRuntime with the run's Obj
  // and Name) and its second view.
  explicit Body(const Run& run);
  Body(const Body&) = delete;
  Body& operator=(const Body&) = delete;

  // Status handling: 1 aborts on the outcome, 0 ignores it. No check.
  void SetCommStatusAction(std::int32_t mask, std::int32_t action);
  void SetDeviceStatusAction(std::int32_t mask, std::int32_t action);
  void SetResponseCodesAction(std::int32_t action);
  void SetCommErrorAction(std::int32_t action);
  void SetSecondaryDeviceStatusAction(std::int32_t mask, std::int32_t action);
  void SetSecondaryResponseCodesAction(std::int32_t action);

  // Each of these is followed by the abort check.
  void Send(std::int32_t command);                                // SendCommand
  void Send(std::int32_t command, std::int32_t transaction);      // SendCommandTrans
  void Send(std::int32_t command, const host::StatusBytesPtr& status);
  void DisplayResponseStatus(std::int32_t command, std::uint8_t code);
  // PreparePrompt with a new, empty collection, then Acknowledge(text, 0).
  void Prompt(const std::string& text);
  void Abort();

  // Values of the host's variables, by name. No check.
  void Int(std::string_view name, std::int16_t value);
  void Long(std::string_view name, std::int32_t value);
  void Assign(std::string_view name, std::int32_t value, Width width);
  void Copy(std::string_view destination, std::string_view source);
  std::int16_t IntValue(std::string_view name);
  std::int32_t LongValue(std::string_view name);
  void SetActionIntValue(std::int16_t value);
  void Save();
  void AddAbortMethod(std::string_view method);

  // variable_array_index := parameter, as a 16-bit or 32-bit value.
  void Index(std::int16_t parameter);
  void IndexLong(std::int32_t parameter);
  // variable := value (Int); variable_array_index := parameter (Int); save;
  // SendCommand(173) [check].
  void WriteParam(std::string_view variable, std::int16_t value, std::int16_t parameter);

  // The table's status := code (Long); save.
  void Report(const Table& table, Status code);

  // The counted loop over the 32 points of `table`: per point the index
  // variable := device index (Int), SendCommandTrans(command, transaction)
  // [check], each of `progress` := point number 1..32 (as `width`), save.
  void TransferPoints(const Table& table, std::int32_t command, Width width,
                      std::initializer_list<std::string_view> progress);

  host::IMethodRuntimeExt& ext();
  host::IHostFactory& factory() { return run_.ctx.factory; }

 private:
  void Check();
  void RunAbortSequence();

  const Run& run_;
  host::MethodRuntimePtr rt_;
  host::MethodRuntimeExtPtr ext_;
};

}  // namespace vlk::methods::detail
