// Nothing on the audio path of the Windows DLLs allocates. A DLL carries its
// compiler run-time inside, so no host definition of operator new reaches it;
// its heap calls leave through its import table (msvcrt.dll's malloc family,
// KERNEL32.dll's heap functions), and this test points those entries at
// counting wrappers for the length of a render loop in both precisions.
// Windows only; the Linux module is covered by tests/audio_paths.

#include <gtest/gtest.h>

#ifdef _WIN32

#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "host_support.h"
#include "reference/scenario.h"

namespace conformance {
namespace {

// Shared by all the wrappers and set to zero before each measured stretch; atomic, so that calls
// from several threads are all counted.
std::atomic<long> heapCalls{0};

using Malloc = void*(__cdecl*)(std::size_t);
using Calloc = void*(__cdecl*)(std::size_t, std::size_t);
using Realloc = void*(__cdecl*)(void*, std::size_t);
using HeapAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using HeapReAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);
// Filled by patchImports with the addresses the loader had put in the DLL's import table. One
// stays null if the DLL does not import that function, and then no slot leads to its wrapper.
Malloc realMalloc;
Calloc realCalloc;
Realloc realRealloc;
HeapAllocFn realHeapAlloc;
HeapReAllocFn realHeapReAlloc;

// Has the signature and calling convention of the function it replaces, as the DLL calls it
// blindly through its import slot. Passing the call on means the block comes from the usual heap,
// so the DLL's unhooked free can release it.
void* __cdecl countingMalloc(std::size_t n) {
    ++heapCalls;
    return realMalloc(n);
}
void* __cdecl countingCalloc(std::size_t c, std::size_t n) {
    ++heapCalls;
    return realCalloc(c, n);
}
void* __cdecl countingRealloc(void* p, std::size_t n) {
    ++heapCalls;
    return realRealloc(p, n);
}
// Only the DLL's own slot leads here: a HeapAlloc that msvcrt.dll makes inside malloc goes through
// its own imports and is not counted twice.
LPVOID WINAPI countingHeapAlloc(HANDLE h, DWORD f, SIZE_T n) {
    ++heapCalls;
    return realHeapAlloc(h, f, n);
}
LPVOID WINAPI countingHeapReAlloc(HANDLE h, DWORD f, LPVOID p, SIZE_T n) {
    ++heapCalls;
    return realHeapReAlloc(h, f, p, n);
}

// original points to the variable that the wrapper calls through, so patching can fill it in.
struct Hook {
    const char* library;
    const char* name;
    void* wrapper;
    void** original;
};

// Points the module's import entries named in `hooks` at their wrappers;
// answers how many entries it changed.
int patchImports(HMODULE module, const std::vector<Hook>& hooks) {
    // A module handle is the address where the image is loaded, and the offsets in its headers
    // count from there.
    auto* base = reinterpret_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int patched = 0;
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
        const char* library = reinterpret_cast<const char*>(base + d->Name);
        // Two parallel arrays: the first keeps the imported names, the second holds the addresses
        // the loader filled in. They must advance together, so that a name found in one marks the
        // slot to change in the other.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal carries no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            for (const Hook& hook : hooks) {
                // Library names are compared without regard to case, as Windows treats them, so
                // "kernel32.dll" matches; function names must match exactly.
                if (_stricmp(library, hook.library) != 0 || std::strcmp(byName->Name, hook.name) != 0) continue;
                DWORD was = 0;
                // The import table may be read-only once the DLL is loaded, and writing to it
                // would then fault.
                VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &was);
                // Saved before the slot is overwritten, and only the first time. On a second
                // patching the slot already holds the wrapper, and saving that would make the
                // wrapper call itself without end.
                if (*hook.original == nullptr) *hook.original = reinterpret_cast<void*>(slots->u1.Function);
                slots->u1.Function = reinterpret_cast<decltype(slots->u1.Function)>(hook.wrapper);
                // Puts the old protection back. The last argument must be a valid pointer or the
                // call fails, so was is used again.
                VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, was, &was);
                ++patched;
            }
        }
    }
    return patched;
}

// Cuts the path down to the file name and looks it up among the modules already loaded. Nothing is
// loaded and no reference is added, so the handle must not be freed; it is null if there is no
// such module.
HMODULE moduleUnderTest() {
    std::string path = module().path();
    const auto slash = path.find_last_of("/\\:");
    if (slash != std::string::npos) path = path.substr(slash + 1);
    return GetModuleHandleA(path.c_str());
}

TEST(AllocationWindows, ProcessingCallsNoHeapFunction) {
    HMODULE dll = moduleUnderTest();
    ASSERT_NE(dll, nullptr);
    const std::vector<Hook> hooks{
        {"msvcrt.dll", "malloc", reinterpret_cast<void*>(&countingMalloc), reinterpret_cast<void**>(&realMalloc)},
        {"msvcrt.dll", "calloc", reinterpret_cast<void*>(&countingCalloc), reinterpret_cast<void**>(&realCalloc)},
        {"msvcrt.dll", "realloc", reinterpret_cast<void*>(&countingRealloc), reinterpret_cast<void**>(&realRealloc)},
        {"KERNEL32.dll", "HeapAlloc", reinterpret_cast<void*>(&countingHeapAlloc),
         reinterpret_cast<void**>(&realHeapAlloc)},
        {"KERNEL32.dll", "HeapReAlloc", reinterpret_cast<void*>(&countingHeapReAlloc),
         reinterpret_cast<void**>(&realHeapReAlloc)},
    };
    // One entry is enough, since which of the five a DLL imports depends on its run-time.
    ASSERT_GE(patchImports(dll, hooks), 1) << "the DLL imports no malloc";

    // The wrappers see the DLL's own allocations: making an instance needs some.
    heapCalls = 0;
    std::unique_ptr<VstInstance> plugin = makeInstance();
    ASSERT_TRUE(plugin);
    // Without this, the zero expected below could just mean that the hooks catch nothing.
    EXPECT_GT(heapCalls.load(), 0);
    plugin->open();
    plugin->setSampleRate(48000.0f);
    plugin->setBlockSize(1024);
    plugin->resume();

    // The fixed seed gives the same plans and samples in each run. They are drawn ahead, so the
    // measured loop holds little but calls into the plugin.
    mavrel::reference::ScenarioRandom r(21);
    std::vector<mavrel::reference::BlockPlan> plans;
    for (int i = 0; i < 300; ++i) plans.push_back(mavrel::reference::nextBlock(r, 1024));
    std::vector<float> floats(2 * 1024);
    std::vector<double> doubles(2 * 1024);
    double phase = 0.0;
    for (std::size_t i = 0; i < floats.size(); ++i) {
        // The kind changes every 256 samples, so 2048 samples take in kinds 0 to 7 once each: the
        // first channel gets 0 to 3, the second 4 to 7.
        const auto kind = mavrel::reference::kSignalKinds[i / 256 % 8];
        floats[i] = mavrel::reference::scenarioSample<float>(r, kind, phase);
        doubles[i] = mavrel::reference::scenarioSample<double>(r, kind, phase);
    }
    std::vector<float> floatOut(floats.size());
    float* floatIn[2] = {floats.data(), floats.data() + 1024};
    float* floatOuts[2] = {floatOut.data(), floatOut.data() + 1024};
    // Doubles are processed in place, input and output being the same buffers, so each double
    // block works on what earlier ones left; floats go to separate outputs.
    double* doubleIo[2] = {doubles.data(), doubles.data() + 1024};

    // Drops what construction and set-up allocated; from here on the count must stay at zero.
    heapCalls = 0;
    for (const auto& p : plans) {
        plugin->setParameter(0, p.freq);
        if (p.single) {
            plugin->processReplacing(floatIn, floatOuts, p.frames);
        } else {
            plugin->processDoubleReplacing(doubleIo, doubleIo, p.frames);
        }
    }
    // Read before suspend, so that whatever suspend does is not held against the processing.
    EXPECT_EQ(heapCalls.load(), 0);
    plugin->suspend();
}

}  // namespace
}  // namespace conformance

#endif
