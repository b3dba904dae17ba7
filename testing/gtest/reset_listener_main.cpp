// The main of the unit test programs: GoogleTest's, with a listener that puts every test seam back
// to its default after each test, so that no fixture keeps its own list of what to undo.
#include <gtest/gtest.h>

#include "testing/reset_all.h"

namespace {

class ResetSeamsAfterEachTest final : public testing::EmptyTestEventListener {
    // GoogleTest calls it once the fixture's TearDown and destructor have run.
    void OnTestEnd(const testing::TestInfo&) override { bexaro_testing::ResetAll(); }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new ResetSeamsAfterEachTest);
    return RUN_ALL_TESTS();
}
