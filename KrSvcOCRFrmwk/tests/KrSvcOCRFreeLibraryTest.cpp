/*
 * Runs KrSvcOCRFreeLibrary against small test engine libraries that record the calls made to them.
 * Each test with an engine opens it, resets its record and the result it will give, builds a state
 * around the handle, and then checks the return value, the call record and the state's flags. The
 * reset has to come before the call under test, since the record is compared as a whole string.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "KrSvcOCRFrmwk.h"

namespace {

// Keeps the library open for the length of a test. If it cannot be opened, both function pointers
// stay null, so tests assert the handle before using them.
struct Engine {
  void* handle = nullptr;
  const char* (*calls)() = nullptr;
  void (*reset)(int16_t) = nullptr;
  explicit Engine(const char* path) {
    handle = dlopen(path, RTLD_LOCAL | RTLD_NOW);
    if (!handle) return;
    calls = reinterpret_cast<const char* (*)()>(dlsym(handle, "TestEngineCalls"));
    reset = reinterpret_cast<void (*)(int16_t)>(dlsym(handle, "TestEngineReset"));
  }
  ~Engine() {
    if (handle) dlclose(handle);
  }
};

_STRUCTOCRPARM loadedState(void* handle, bool analysis, bool english) {
  _STRUCTOCRPARM s{};
  s.g_pDLLModule = handle;
  s.bIsLoadLibrary = 1;
  s.bANALYSIS_exist = analysis ? 1 : 0;
  s.bENGLISH_exist = english ? 1 : 0;
  // An arbitrary non-zero mark that lets a test see that the call leaves this field alone.
  s.iEngineIDMask = 5;
  return s;
}

TEST(KrSvcOCRFreeLibrary, NullOrNotLoadedStateGivesSix) {
  EXPECT_EQ(KrSvcOCRFreeLibrary(nullptr), 6);
  _STRUCTOCRPARM zero{};
  EXPECT_EQ(KrSvcOCRFreeLibrary(&zero), 6);
}

TEST(KrSvcOCRFreeLibrary, FreesAnalysisThenEnglishAndClearsTheirFlags) {
  Engine e(KR_TEST_ENGINE);
  ASSERT_NE(e.handle, nullptr) << dlerror();
  e.reset(0);
  _STRUCTOCRPARM s = loadedState(e.handle, true, true);
  EXPECT_EQ(KrSvcOCRFreeLibrary(&s), 0);
  EXPECT_EQ(std::string(e.calls()), "S1 F S10 F ");
  EXPECT_EQ(s.bANALYSIS_exist, 0);
  EXPECT_EQ(s.bENGLISH_exist, 0);
  EXPECT_EQ(s.bIsLoadLibrary, 1);  // freeing engines does not unload the library
  EXPECT_EQ(s.g_pDLLModule, e.handle);
  EXPECT_EQ(s.iEngineIDMask, 5);

  // Nothing initialised: no engine call, result 0.
  e.reset(0);
  // The first call cleared both flags, so the same state now has nothing to free.
  EXPECT_EQ(KrSvcOCRFreeLibrary(&s), 0);
  EXPECT_EQ(std::string(e.calls()), "");
}

TEST(KrSvcOCRFreeLibrary, FailedFreeKeepsTheFlagAndReturnsTheLastResult) {
  Engine e(KR_TEST_ENGINE);
  ASSERT_NE(e.handle, nullptr) << dlerror();
  e.reset(9);
  _STRUCTOCRPARM s = loadedState(e.handle, false, true);
  EXPECT_EQ(KrSvcOCRFreeLibrary(&s), 9);
  EXPECT_EQ(std::string(e.calls()), "S10 F ");
  EXPECT_EQ(s.bENGLISH_exist, 1);

  e.reset(-3);
  s = loadedState(e.handle, true, false);
  // Without sign extension, -3 would arrive as 65533.
  EXPECT_EQ(KrSvcOCRFreeLibrary(&s), -3);  // the 16-bit result widened with its sign
  EXPECT_EQ(s.bANALYSIS_exist, 1);
}

TEST(KrSvcOCRFreeLibrary, MissingEntryPointGivesSeventeenAndTouchesNothing) {
  Engine e(KR_TEST_ENGINE_NOFREE);
  ASSERT_NE(e.handle, nullptr) << dlerror();
  e.reset(0);
  _STRUCTOCRPARM s = loadedState(e.handle, true, true);
  EXPECT_EQ(KrSvcOCRFreeLibrary(&s), 17);
  // An empty record shows that the missing function is noticed before any engine call, so no
  // engine is left half freed.
  EXPECT_EQ(std::string(e.calls()), "");
  EXPECT_EQ(s.bANALYSIS_exist, 1);
  EXPECT_EQ(s.bENGLISH_exist, 1);
}

}  // namespace
