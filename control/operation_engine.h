#pragma once
// The widget-free hub of every device operation (filled in below).
#include <QObject>
#include <cstdint>

class IAckView;

class COperationEngine : public QObject {
    Q_OBJECT
public:
    explicit COperationEngine(QObject *parent = nullptr);
    ~COperationEngine() override;

    void SetViewHooks(IAckView *hooks) { m_pViewHooks = hooks; }

    int32_t m_nViewId = 0;
    int32_t m_nUtilId = -1;

private:
    IAckView *m_pViewHooks = nullptr;
};
