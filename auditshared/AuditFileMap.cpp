#include "auditshared/AuditFileMap.h"

#include "auditshared/AuditTextArena.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace auditshared {

namespace {

// The mappings a bus error may hit, as [begin, end) pairs; a free slot has begin 0.
constexpr int kSlots = 256;
std::atomic<uintptr_t> g_begin[kSlots];
std::atomic<uintptr_t> g_end[kSlots];
// Whether a page of the slot's mapping holds filler text.
std::atomic<bool> g_filled[kSlots];
std::mutex g_slotsMutex;
struct sigaction g_previous {};
size_t g_page = 0;

// Filler text: '*' bytes, the last one an LF.
void Fill(char* page, size_t size) {
    std::memset(page, '*', size);
    page[size - 1] = '\n';
}

void OnBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (int i = 0; i < kSlots; ++i) {
        const uintptr_t begin = g_begin[i].load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= g_end[i].load(std::memory_order_acquire))
            continue;
        // A page of a mapped file past its end: filler text in its place, then the access again.
        void* page = reinterpret_cast<void*>(address / g_page * g_page);
        if (::mmap(page, g_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED) {
            Fill(static_cast<char*>(page), g_page);
            ::mprotect(page, g_page, PROT_READ);
            g_filled[i].store(true, std::memory_order_release);
            return;
        }
        break;
    }
    // Not one of ours: as the handler before would have it.
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(signal, info, context);
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
        g_previous.sa_handler(signal);
    } else {
        // The default action, when the access is made again on return.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigaction(SIGBUS, &fallback, nullptr);
    }
}

void InstallHandler() {
    g_page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &g_previous);
}

} // namespace

AuditFileMap::AuditFileMap(int fd, size_t size) {
    static std::once_flag installed;
    std::call_once(installed, InstallHandler);
    if (size == 0)
        return;
    {
        const std::lock_guard lock(g_slotsMutex);
        for (int i = 0; i < kSlots && m_slot < 0; ++i) {
            if (g_begin[i].load(std::memory_order_relaxed) == 0) {
                // Taken, for no address yet.
                g_end[i].store(0, std::memory_order_relaxed);
                g_filled[i].store(false, std::memory_order_relaxed);
                g_begin[i].store(1, std::memory_order_release);
                m_slot = i;
            }
        }
    }
    if (m_slot < 0)
        return; // too many files mapped at once: the caller reads this one
    const size_t pages = (size + g_page - 1) / g_page * g_page;
    m_length = pages + g_page;
    void* area = ::mmap(nullptr, m_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) {
        g_begin[m_slot].store(0);
        m_slot = -1;
        return;
    }
    char* data = static_cast<char*>(area);
    Fill(data + pages, g_page);
    if (::mprotect(data + pages, g_page, PROT_READ) != 0 ||
        ::mmap(data, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0) == MAP_FAILED) {
        ::munmap(area, m_length);
        g_begin[m_slot].store(0);
        m_slot = -1;
        return;
    }
    ::madvise(data, size, MADV_WILLNEED);
    m_data = data;
    m_size = size;
    g_end[m_slot].store(reinterpret_cast<uintptr_t>(data) + pages, std::memory_order_release);
    g_begin[m_slot].store(reinterpret_cast<uintptr_t>(data), std::memory_order_release);
}

const char* AuditFileMap::LetGo(const char* from, const char* to) const {
    if (m_data == nullptr || g_filled[m_slot].load(std::memory_order_acquire))
        return from;
    from = std::max(from, static_cast<const char*>(m_data));
    to = std::min(to, static_cast<const char*>(m_data) + m_size);
    // Pages of a file mapping given back are dropped from the process, not from the system's
    // cache; touched again, they are mapped from the file again.
    const auto* end = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(to) / g_page * g_page);
    if (end <= from)
        return from;
    ReleasePages(from, end);
    return end;
}

AuditFileMap::~AuditFileMap() {
    if (m_data == nullptr)
        return;
    {
        const std::lock_guard lock(g_slotsMutex);
        g_begin[m_slot].store(0, std::memory_order_release);
    }
    ::munmap(m_data, m_length);
}

} // namespace auditshared
