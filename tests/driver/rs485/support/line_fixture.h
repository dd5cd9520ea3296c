// Test fixture: the library's RS485 link open on a fake card's pseudo-terminal.
#pragma once

#include <gtest/gtest.h>

#include <map>

#include "fake_card.h"
#include "rs485_link.h"
#include "sarnel.h"

namespace rs485_test {

class Line : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(HexFromBytes(card.OpenLink()), "01 02 03 04 05 06 07 08"); }
    void TearDown() override {
        card.Stop();
        RS485_ComClose();
    }

    // Answers each request with a good reply of its own code and the payload given for that code.
    void AnswerWith(std::map<std::uint8_t, Bytes> payloads) {
        card.Serve([payloads = std::move(payloads)](const Bytes& request) {
            const auto it = payloads.find(request[1]);
            return std::vector<Step>{{0ms, Reply(request[1], it == payloads.end() ? Bytes{} : it->second)}};
        });
    }

    // Answers each request with the given frame bytes, whatever it asked.
    void AnswerAlways(std::vector<Step> steps) {
        card.Serve([steps = std::move(steps)](const Bytes&) { return steps; });
    }

    static sarnel::Rs485Slots& Slots() { return sarnel::Rs485().slots; }

    FakeCard card;
};

} // namespace rs485_test
