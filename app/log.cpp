#include "app/log.h"
#include <cstdarg>
#include <cstdio>

// Minimal placeholder: replaced by the full log writer.
void LogPrintf(const char *fmt, ...) { (void)fmt; }
void ConsolePrintf(const char *fmt, ...) { (void)fmt; }
void DumpHex(const uint8_t *, int) {}
