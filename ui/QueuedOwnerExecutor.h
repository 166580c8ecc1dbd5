#pragma once
// The owner executor of the production page's run: work posted from any
// thread runs on the GUI thread (the thread that made this object), after
// its delay scaled like every other wait of the program. Work still queued
// when the object goes is dropped.
#include <QObject>

#include "ui/production/ProductionRun.h"

class CQueuedOwnerExecutor : public QObject, public production::OwnerExecutor {
    Q_OBJECT
public:
    explicit CQueuedOwnerExecutor(QObject* parent = nullptr) : QObject(parent) {}

    void Post(std::function<void()> task, uint32_t delayMs) override;
};
