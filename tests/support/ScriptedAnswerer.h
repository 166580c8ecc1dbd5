#pragma once
// Answers operator messages from a script for the time of a test and keeps
// every message it was asked. When the script runs out it gives `fallback`.
#include <deque>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "platform/OperatorMessage.h"

namespace qtest {

class ScriptedAnswerer {
public:
    explicit ScriptedAnswerer(std::initializer_list<qp::MessageAnswer> answers = {},
                              qp::MessageAnswer fallback = qp::MessageAnswer::Ok);
    ~ScriptedAnswerer();
    ScriptedAnswerer(const ScriptedAnswerer&) = delete;
    ScriptedAnswerer& operator=(const ScriptedAnswerer&) = delete;

    void Push(qp::MessageAnswer answer);
    std::vector<qp::OperatorMessage> Messages() const;
    std::size_t Count() const;

private:
    qp::MessageAnswer Answer(const qp::OperatorMessage& message);

    mutable std::mutex mutex_;
    std::deque<qp::MessageAnswer> script_;
    qp::MessageAnswer fallback_;
    std::vector<qp::OperatorMessage> asked_;
};

}  // namespace qtest
