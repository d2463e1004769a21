// Pin tables that the table check must stop at compile time, with an error
// that names the table. ctest compiles this file once per table
// (tests/catalogue/CMakeLists.txt), WB_PIN_TABLE naming the one checked:
// each wrong table must fail with its name, the right one must compile.
#include "catalogue/module_descriptor.h"

namespace {

enum Pin { PN_0, PN_1, PN_2, PN_3, PN_4, kPinCount };

constexpr ModulePin Row(std::int32_t pin) { return {pin, kUnbound, u"P", kPinIn, 0}; }

[[maybe_unused]] constexpr ModulePin kRightTable[] = {Row(0), Row(1), Row(2), Row(3), Row(4)};
[[maybe_unused]] constexpr ModulePin kFirstRowWrong[] = {Row(1), Row(1), Row(2), Row(3), Row(4)};
[[maybe_unused]] constexpr ModulePin kMiddleRowWrong[] = {Row(0), Row(1), Row(3), Row(3), Row(4)};
[[maybe_unused]] constexpr ModulePin kLastRowWrong[] = {Row(0), Row(1), Row(2), Row(3), Row(5)};
[[maybe_unused]] constexpr ModulePin kRowTooMany[] = {Row(0), Row(1), Row(2), Row(3), Row(4), Row(5)};
[[maybe_unused]] constexpr ModulePin kRowTooFew[] = {Row(0), Row(1), Row(2), Row(3)};

// The table's own name reaches the check, not WB_PIN_TABLE's.
#define CHECK_TABLE(table) WB_CHECK_PIN_TABLE(table, kPinCount)
CHECK_TABLE(WB_PIN_TABLE);

} // namespace
