// The progress channel (ProgressChannel.h).
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Win32.h"
#include "setup/install/ProgressChannel.h"
#include "util/Log.h"
#include "util/Md5.h"
#include "util/StringConvert.h"
#include "util/StringUtil.h"
#include "util/SystemIdentity.h"

// Close is safe to repeat, so destroying an already closed channel does nothing more.
ProgressChannel::~ProgressChannel() { Close(); }

std::wstring ProgressChannel::Name(const std::string& productName) {
    std::string hex;
    // The mapping name depends only on the product name, so the creator and the package compute
    // the same name from the same product text.
    Md5().DigestHex(productName.data(), productName.size(), hex);
    return ToWideString(hex);
}

bool ProgressChannel::Exists(const std::wstring& name) {
    if (name.empty()) return false;
    // Read access is enough to test for the name; the handle is closed at once, so the check holds
    // nothing open.
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
    if (mapping == nullptr) return false;
    CloseHandle(mapping);
    return true;
}

std::wstring ProgressChannel::OwnName(const std::string& productName) {
    return Name(productName) + L"_" + ToWideString(MakeGuidString());
}

bool ProgressChannel::Create(const std::wstring& name, bool* taken) {
    // Cleared first so that `taken` is true only on the name-collision path, never after another
    // failure.
    if (taken != nullptr) *taken = false;
    std::lock_guard<std::mutex> guard(m_lock);
    // One channel per object: a second Create or Open is refused until Close.
    if (m_handle != nullptr) return false;
    HANDLE handle =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kProgressChannelSize, name.c_str());
    if (handle == nullptr) return false;
    // Read at once: the name belongs to whoever made it first, and a live
    // channel of another run is left as it is.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        if (taken != nullptr) *taken = true;
        return false;
    }
    void* view = MapViewOfFile(handle, FILE_MAP_ALL_ACCESS, 0, 0, kProgressChannelSize);
    if (view == nullptr) {
        CloseHandle(handle);
        return false;
    }
    // Zeroed so that Read returns "" until a writer has put text there.
    std::memset(view, 0, kProgressChannelSize);
    m_handle = handle;
    m_view = view;
    return true;
}

std::string ProgressChannel::Read() {
    // A local copy, bounded and terminated whatever the other side wrote.
    char text[kProgressChannelSize] = {};
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_view == nullptr) return "";
        // The mutex only orders this object's threads; another process may write while this copy
        // runs, hence the forced terminator below.
        std::memcpy(text, m_view, kProgressChannelSize - 1);
    }
    text[kProgressChannelSize - 1] = '\0';
    return text;
}

void ProgressChannel::Close() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_view != nullptr) UnmapViewOfFile(m_view);
    if (m_handle != nullptr) CloseHandle(m_handle);
    // Both are reset so a later Create or Open can succeed.
    m_view = nullptr;
    m_handle = nullptr;
}

bool ProgressChannel::IsOpen() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_view != nullptr;
}

bool ProgressChannel::Open(const std::wstring& name) {
    std::string narrow = ToOemString(name);
    WriteLog("Create Shared Memory fail! -- %s \n", narrow.c_str());
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_handle != nullptr) return false;
    HANDLE mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
    if (mapping == nullptr) {
        WriteLog("Create Shared Memory fail! ---1 %d \n", static_cast<int>(GetLastError()));
        return false;
    }
    m_handle = mapping;
    // A size of 0 maps the whole mapping, whatever size its creator gave it.
    m_view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (m_view == nullptr) {
        WriteLog("Create Shared Memory fail! ---2 %d \n", static_cast<int>(GetLastError()));
        return false;
    }
    return true;
}

void ProgressChannel::Write(const std::string& text) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_view == nullptr) return;
    // The text and its terminator, never past the mapping.
    size_t length = std::min<size_t>(text.size(), kProgressChannelSize - 1);
    std::memcpy(m_view, text.data(), length);
    static_cast<char*>(m_view)[length] = '\0';
}

bool ProgressChannel::Parse(const std::string& text, unsigned& value) {
    std::vector<std::string> pieces;
    SplitString(pieces, text, ":");
    // The text must split into exactly two pieces around ":".
    if (pieces.size() != 2) return false;
    const std::string& number = pieces[1];
    size_t at = 0;
    while (at < number.size() && (number[at] == ' ' || number[at] == '\t')) ++at;
    // Example: "pos: 42%" skips the blank, reads 42, stops at '%' and returns true with 42.
    if (at >= number.size() || number[at] < '0' || number[at] > '9') return false;
    // Digits up to the first other character; anything past 1000 is out of
    // range, so the reading stops before it could overflow.
    unsigned long long parsed = 0;
    for (; at < number.size() && number[at] >= '0' && number[at] <= '9'; ++at) {
        parsed = parsed * 10 + static_cast<unsigned>(number[at] - '0');
        // Stopping here keeps `parsed` small, and any larger number comes back as 1000001.
        if (parsed > 1000000) break;
    }
    value = parsed > 1000000 ? 1000001u : static_cast<unsigned>(parsed);
    return true;
}
