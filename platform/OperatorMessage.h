#pragma once
// The one operator-message function (the message box). The operator window
// installs an answerer that shows a real dialog on the GUI thread and blocks
// the caller until it is answered; tests install a scripted answerer. Without
// an answerer the message is written to the debug output and the default
// answer is given: Ok for Ok / OkCancel, Yes for YesNo / YesNoCancel, Cancel
// for RetryCancel (so an unattended retry loop ends).
#include <functional>
#include <string>
#include <string_view>

namespace qp {

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageAnswer { Ok, Cancel, Yes, No, Retry };

struct OperatorMessage {
    std::string text;
    std::string caption;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
};

using MessageAnswerer = std::function<MessageAnswer(const OperatorMessage&)>;

MessageAnswer ShowOperatorMessage(const OperatorMessage& message);
MessageAnswer ShowOperatorMessage(std::string_view text, std::string_view caption = "",
                                  MessageButtons buttons = MessageButtons::Ok,
                                  MessageIcon icon = MessageIcon::None);
void SetMessageAnswerer(MessageAnswerer answerer);  // empty: default answers
// The answer given when nobody is asked (see above).
MessageAnswer DefaultAnswer(MessageButtons buttons);

}  // namespace qp
