#include "support/test_host.h"

namespace testing_support {

HostLog& currentHostLog() {
    static HostLog log;
    return log;
}

namespace {
std::intptr_t callback(vst::AEffect*, std::int32_t opcode, std::int32_t index, std::intptr_t value, void*,
                       float opt) {
    HostLog& log = currentHostLog();
    switch (opcode) {
        case vst::audioMasterVersion:
            return log.version;
        case vst::audioMasterGetTime:
            return log.answerTime ? reinterpret_cast<std::intptr_t>(&log.time) : 0;
        case vst::audioMasterSizeWindow:
            log.calls.push_back({opcode, index, opt, value});
            return log.sizeWindowAnswer;
        default:
            log.calls.push_back({opcode, index, opt, value});
            return 0;
    }
}
}  // namespace

vst::AudioMasterCallback testHostCallback() { return callback; }

}  // namespace testing_support
