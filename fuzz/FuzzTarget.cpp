// One libFuzzer target: KORVANE_FUZZ_STEP picks what is done with each input (see
// FuzzHarness.h), KORVANE_FUZZ_EXTENSION the kind of file the input is written as.
#include <cstdio>
#include <cstdlib>

#include "fuzz/FuzzHarness.h"

#ifndef KORVANE_FUZZ_STEP
#error "KORVANE_FUZZ_STEP must be defined"
#endif
#ifndef KORVANE_FUZZ_EXTENSION
#define KORVANE_FUZZ_EXTENSION ""
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    MediaFileUtilitiesInitialize();
    korvane::fuzz::Scratch::Get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* problem = nullptr;
    switch (KORVANE_FUZZ_STEP) {
    case 0:
        problem = korvane::fuzz::OpenAndRead(data, size, KORVANE_FUZZ_EXTENSION);
        break;
    case 1:
        problem = korvane::fuzz::UpdateCopy(data, size, KORVANE_FUZZ_EXTENSION);
        break;
    case 2:
        problem = korvane::fuzz::ExpandExpression(data, size);
        break;
    case 4:
        problem = korvane::fuzz::OpenBuiltMP4(data, size);
        break;
    case 5:
        problem = korvane::fuzz::ReadV24BothWays(data, size);
        break;
    default:
        problem = korvane::fuzz::PopulateFromText(data, size);
        break;
    }
    if (problem) {
        // A broken promise counts as a crash: libFuzzer keeps the input.
        fprintf(stderr, "==korvane-fuzz== %s\n", problem);
        abort();
    }
    return 0;
}
