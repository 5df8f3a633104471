/*
 * Answers GetProcessTimes and GetProcessMemoryInfo for the current process only, using getrusage
 * and the kernel's /proc/self/status. Times from getrusage are turned into FILETIME's 100 ns
 * units, and sizes given in KiB are scaled to bytes. Each call stands alone, with no shared state.
 */
#include "platform/kernel/ProcessStats.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

#include "platform/base/LastError.h"
#include "platform/kernel/Processes.h"

namespace {

// The 100 ns count is split into FILETIME's two 32-bit halves: 1.5 s is 1,500,000 µs, which gives
// 15,000,000 units, all in the low half.
FILETIME FromMicroseconds(unsigned long long microseconds) {
    const unsigned long long units = microseconds * 10;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(units & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(units >> 32);
    return time;
}

// The resident set and the virtual size now, from the kernel's status file
// (bytes; 0 when unknown).
void CurrentSizes(SIZE_T* resident, SIZE_T* virtualSize) {
    *resident = *virtualSize = 0;
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return;
    char line[256];
    // Each line is tried against both keys; lines matching neither are skipped, so a missing field
    // leaves 0.
    while (std::fgets(line, sizeof(line), status)) {
        unsigned long long kib = 0;
        if (std::sscanf(line, "VmRSS: %llu kB", &kib) == 1) *resident = static_cast<SIZE_T>(kib * 1024);
        else if (std::sscanf(line, "VmSize: %llu kB", &kib) == 1) *virtualSize = static_cast<SIZE_T>(kib * 1024);
    }
    std::fclose(status);
}

}  // namespace

BOOL GetProcessTimes(HANDLE process, FILETIME* creation, FILETIME* exit, FILETIME* kernel, FILETIME* user) {
    // Any other handle, or a null kernel or user pointer, fails; creation and exit may be null.
    if (process != GetCurrentProcess() || !kernel || !user) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    // Creation and exit times are not tracked, so both read as zero.
    if (creation) *creation = FILETIME{0, 0};
    if (exit) *exit = FILETIME{0, 0};
    *kernel =
        FromMicroseconds(static_cast<unsigned long long>(usage.ru_stime.tv_sec) * 1000000ull + usage.ru_stime.tv_usec);
    *user =
        FromMicroseconds(static_cast<unsigned long long>(usage.ru_utime.tv_sec) * 1000000ull + usage.ru_utime.tv_usec);
    return TRUE;
}

BOOL GetProcessMemoryInfo(HANDLE process, PROCESS_MEMORY_COUNTERS* counters, DWORD size) {
    if (process != GetCurrentProcess() || !counters || size < sizeof(PROCESS_MEMORY_COUNTERS)) {
        // A wrong handle reports ERROR_INVALID_HANDLE; a null or too small buffer reports
        // ERROR_INSUFFICIENT_BUFFER.
        SetLastError(process != GetCurrentProcess() ? ERROR_INVALID_HANDLE : ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    // Fields left unset below, such as the quota counts and PeakPagefileUsage, stay zero.
    std::memset(counters, 0, sizeof(*counters));
    counters->cb = sizeof(*counters);
    counters->PageFaultCount = static_cast<DWORD>(usage.ru_minflt + usage.ru_majflt);
    counters->PeakWorkingSetSize = static_cast<SIZE_T>(usage.ru_maxrss) * 1024;  // ru_maxrss is in KiB
    CurrentSizes(&counters->WorkingSetSize, &counters->PagefileUsage);
    return TRUE;
}
