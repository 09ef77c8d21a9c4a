// The driver's scale of line rates: the rate index of LineSettings bits 5-8,
// the rate it stands for and the UART divisor that gives it.
//
// Header only, so that every layer above the serial driver (the settings,
// the parameter screen, the transfers, the benchmarks) reads the same table
// without linking the driver.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/uart/uart_framing.h"

namespace lirvax {

// Rate indexes (the settings hold them directly).
inline constexpr uint8_t kRate110 = 0, kRate150 = 1, kRate300 = 2, kRate600 = 3, kRate1200 = 4,
                         kRate2400 = 5, kRate4800 = 6, kRate9600 = 7, kRate19200 = 8,
                         kRate28800 = 9, kRate38400 = 10, kRate57600 = 11, kRate115200 = 12,
                         kRate50 = 13, kRate75 = 14;
inline constexpr size_t kLineRateCount = 16;

struct LineRate {
  uint8_t index;
  uint32_t baud;
  uint16_t divisor;
};

// One row per index, in index order. Index 15 has no name of its own: it
// runs at divisor 1 like index 12.
inline constexpr LineRate kLineRates[kLineRateCount] = {
    {kRate110, 110, 1047},    {kRate150, 150, 768},   {kRate300, 300, 384},
    {kRate600, 600, 192},     {kRate1200, 1200, 96},  {kRate2400, 2400, 48},
    {kRate4800, 4800, 24},    {kRate9600, 9600, 12},  {kRate19200, 19200, 6},
    {kRate28800, 28800, 4},   {kRate38400, 38400, 3}, {kRate57600, 57600, 2},
    {kRate115200, 115200, 1}, {kRate50, 50, 2304},    {kRate75, 75, 1536},
    {15, 115200, 1},
};

// The row of a rate index; only its low four bits count, as in LineSettings.
constexpr const LineRate& LineRateOf(uint8_t rateIndex) {
  return kLineRates[rateIndex & 0x0F];
}

// The first index whose rate is baud, or -1 when the scale has none.
constexpr int RateIndexForBaud(uint32_t baud) {
  for (const LineRate& rate : kLineRates)
    if (rate.baud == baud) return rate.index;
  return -1;
}

namespace line_rates_detail {
// Every row stands at its own index, and its rate is what the UART's clock
// gives at its divisor, rounded to the nearest baud as the line is set.
constexpr bool RowsAgree() {
  for (size_t i = 0; i < kLineRateCount; ++i) {
    const LineRate& rate = kLineRates[i];
    if (rate.index != i) return false;
    if ((kUartClockBaud + rate.divisor / 2) / rate.divisor != rate.baud) return false;
  }
  return true;
}
static_assert(RowsAgree(), "each row at its index, its rate the clock over its divisor");
}  // namespace line_rates_detail

}  // namespace lirvax
