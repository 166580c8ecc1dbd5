/*
 * Passes a message for the operator to one process-wide answerer, or writes it to the debug output
 * and returns a default answer when none is set. The text-and-caption overload only packs its
 * arguments into a struct, so both forms take the same path.
 */
#include "platform/OperatorMessage.h"

#include <memory>
#include <mutex>

#include "platform/Trace.h"

namespace qp {

namespace {
std::mutex g_answererMutex;
std::shared_ptr<const MessageAnswerer> g_answerer;
}  // namespace

// Without anyone to ask, take the button that cannot keep a caller retrying.
MessageAnswer DefaultAnswer(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
        case MessageButtons::OkCancel: return MessageAnswer::Ok;
        case MessageButtons::YesNo:
        case MessageButtons::YesNoCancel: return MessageAnswer::Yes;
        case MessageButtons::RetryCancel: return MessageAnswer::Cancel;
    }
    return MessageAnswer::Ok;
}

MessageAnswer ShowOperatorMessage(const OperatorMessage& message) {
    std::shared_ptr<const MessageAnswerer> answerer;
    {
        // The lock covers just the pointer copy. The answerer runs outside it, so a blocking
        // dialog does not hold up SetMessageAnswerer, and the copy keeps the function alive if it
        // is replaced meanwhile.
        std::lock_guard lock(g_answererMutex);
        answerer = g_answerer;
    }
    if (answerer) return (*answerer)(message);
    DebugOutput("[" + message.caption + "] " + message.text + "\r\n");
    return DefaultAnswer(message.buttons);
}

MessageAnswer ShowOperatorMessage(std::string_view text, std::string_view caption,
                                  MessageButtons buttons, MessageIcon icon) {
    return ShowOperatorMessage(
        OperatorMessage{std::string(text), std::string(caption), buttons, icon});
}

void SetMessageAnswerer(MessageAnswerer answerer) {
    // An empty function becomes a null pointer, which ShowOperatorMessage tests for.
    auto next = answerer ? std::make_shared<const MessageAnswerer>(std::move(answerer)) : nullptr;
    std::lock_guard lock(g_answererMutex);
    g_answerer = std::move(next);
}

}  // namespace qp
