#pragma once
// A message sink that keeps every text instead of showing a box.

#include "terminal/MessageSink.h"

#include <QStringList>

#include <functional>

namespace quillon {

/// Records every message; for tests and headless runs.
class RecordingMessageSink : public MessageSink {
public:
    void Plain(const QString &text) override { messages << text; plain << text; Shown(); }
    void Information(const QString &text) override { messages << text; information << text; Shown(); }
    /// What happens while a box is open (a real box runs the event loop until OK).
    std::function<void()> whileShown;
    QStringList messages;
    QStringList plain;
    QStringList information;

private:
    void Shown()
    {
        if (whileShown)
            whileShown();
    }
};

} // namespace quillon
