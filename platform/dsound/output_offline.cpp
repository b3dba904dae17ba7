// The offline output: holds the format and leaves the pulling to the test that renders.
#include "platform/dsound/output.h"

namespace dsound {

namespace {

class OfflineOutput final : public AudioOutput {
public:
    HRESULT Open(const SampleFormat&, OutputSource*) override { return DS_OK; }
    void Close() override {}
    bool IsOffline() const override { return true; }
};

}  // namespace

std::unique_ptr<AudioOutput> CreateOfflineOutput() { return std::make_unique<OfflineOutput>(); }

}  // namespace dsound
