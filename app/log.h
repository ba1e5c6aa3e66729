#pragma once
// Diagnostic log. LogPrintf formats like printf and writes one timestamped
// line to the text log (or the debug window) when logging is enabled.
#include <cstddef>
#include <cstdint>

void LogPrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void ConsolePrintf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void DumpHex(const uint8_t *data, int len);
