// StaticSound when memory runs out: this program replaces only the two non-throwing forms of operator
// new, which the library's `new (std::nothrow)` calls use, so that a chosen one fails. They take their
// memory from the ordinary throwing forms, so every delete still meets the allocator (the sanitizers'
// included) that made the block, and new/delete mismatches are still caught.
#include <atomic>
#include <new>

#include "tests/soundlib/static_sound_fixture.h"

namespace {

std::atomic<int> g_nFailCountdown{-1};  // nothrow allocations to let through before one fails; -1: none

bool ShouldFail() {
    int n = g_nFailCountdown.load();
    while (n >= 0 && !g_nFailCountdown.compare_exchange_weak(n, n - 1)) {
    }
    return n == 0;
}

}  // namespace

void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (ShouldFail()) return nullptr;
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    if (ShouldFail()) return nullptr;
    try {
        return ::operator new[](n);
    } catch (...) {
        return nullptr;
    }
}

namespace static_test {
namespace {

// Lets `nPass` nothrow allocations through, fails the next one; the destructor turns failures off.
struct FailNthAllocation {
    explicit FailNthAllocation(int nPass) { g_nFailCountdown = nPass; }
    ~FailNthAllocation() { g_nFailCountdown = -1; }
    bool Consumed() const { return g_nFailCountdown.load() < 0; }
};

using StaticSoundAllocTest = StaticSoundTest;

TEST_F(StaticSoundAllocTest, AConstructorOutOfMemoryLeavesAnObjectThatRefusesEverything) {
    WriteSound(ToneWave(200));
    for (int nPass : {0, 1}) {  // the path, then the voice array
        SCOPED_TRACE(nPass);
        ProbeSound* pSound;
        {
            FailNthAllocation fail(nPass);
            pSound = MakeSound(2);
            EXPECT_TRUE(fail.Consumed());
        }
        EXPECT_EQ(E_OUTOFMEMORY, pSound->Load());
        EXPECT_EQ(E_FAIL, pSound->Play(0, 0, -100, 0xFFFFFFFF, 0, 0));
        EXPECT_EQ(0u, pSound->VoiceCount());
        pSound->Update(1.0f);
        EXPECT_EQ(S_OK, pSound->SetVolume(-1, -100, 0.0f));
        EXPECT_TRUE(m_reports.empty());
    }
    m_sounds.clear();
    m_pDevice->Update();  // both unregistered themselves
}

TEST_F(StaticSoundAllocTest, AReaderThatCannotBeMadeFailsTheLoadAndFreesVoicesLeftWithoutABuffer) {
    ProbeSound* pSound = LoadedTone(2);
    ASSERT_EQ(S_OK, pSound->Play(0, DSBPLAY_LOOPING, -100, 0xFFFFFFFF, 0, 0));
    {
        FailNthAllocation fail(0);  // the reader is the first allocation of Load
        EXPECT_EQ(E_OUTOFMEMORY, pSound->Load());
    }
    EXPECT_TRUE(m_reports.empty());
    EXPECT_TRUE(pSound->PlayOrder().empty());
    EXPECT_EQ((std::vector<DWORD>{1, 0}), pSound->FreeOrder());
    EXPECT_EQ(0, pSound->IsPlaying());
    pSound->Update(1.0f);
    EXPECT_EQ(E_FAIL, pSound->Play(0, 0, -100, 0xFFFFFFFF, 0, 0));  // no buffers now
    EXPECT_EQ(S_OK, pSound->Load());
    EXPECT_EQ(S_OK, pSound->Play(0, 0, -100, 0xFFFFFFFF, 0, 0));
}

TEST_F(StaticSoundAllocTest, EveryAllocationOfALoadCanFailWithoutHarm) {
    ProbeSound* pSound = LoadedTone(2);
    for (int nPass = 0;; ++nPass) {
        SCOPED_TRACE(nPass);
        ASSERT_LT(nPass, 100);
        ASSERT_EQ(S_OK, pSound->Play(0, DSBPLAY_LOOPING, -100, 0xFFFFFFFF, 0, 0));
        bool bConsumed;
        {
            FailNthAllocation fail(nPass);
            pSound->Load();
            bConsumed = fail.Consumed();
        }
        EXPECT_TRUE(pSound->ListsConsistent());
        pSound->Update(1.0f);
        pSound->Update(1.0f);
        EXPECT_TRUE(pSound->PlayOrder().empty());
        ASSERT_EQ(S_OK, pSound->Load());
        EXPECT_EQ(S_OK, pSound->Play(0, 0, 0, 0xFFFFFFFF, 0, 0));
        EXPECT_NEAR(TONE_AMPLITUDE, Peak(Render(4096), 2048 * 2), TONE_AMPLITUDE * 0.01);
        pSound->Stop();
        pSound->Update(2.0f);
        if (!bConsumed) break;  // Load made fewer allocations than that: every one has been tried
    }
}

}  // namespace
}  // namespace static_test
