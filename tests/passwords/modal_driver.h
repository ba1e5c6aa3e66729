#pragma once
// Drives modal dialogs run with exec(): each queued step is applied, in order,
// to the modal dialog active at that moment (one step per poll). A step that
// leaves the dialog open (a wrong password) lets the next step act on the same
// dialog, as a user trying again would.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <deque>
#include <functional>

class ModalDriver : public QObject {
public:
    using Step = std::function<void(QDialog *)>;

    ModalDriver()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dlg || m_steps.empty())
                return;
            Step step = std::move(m_steps.front());
            m_steps.pop_front();
            ++m_applied;
            step(dlg);
        });
        m_timer.start();
    }
    void then(Step step) { m_steps.push_back(std::move(step)); }
    bool idle() const { return m_steps.empty(); }
    int applied() const { return m_applied; }

private:
    QTimer m_timer;
    std::deque<Step> m_steps;
    int m_applied = 0;
};
