#pragma once
// The function button pane of the utility view: a column of push buttons
// docked at the left edge of the main window ("ユーティリティ"), shown only
// while the utility view is current.
#include <QDockWidget>
#include <QList>
#include <QMap>

class QPushButton;

// The white client area that lays the buttons out at an even pitch.
class CFunctionButtonPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButtonHeight = 45;
    static constexpr int kTopMargin = 12;

    explicit CFunctionButtonPanel(QWidget *parent = nullptr);
    // Distance from one button's top to the next for `count` buttons in a
    // client area `clientHeight` high.
    static int Pitch(int clientHeight, int count);

    void AddButton(QPushButton *button);
    const QList<QPushButton *> &Buttons() const { return m_Buttons; }
    // Places the buttons for the current client size.
    void vLayoutButtons();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QList<QPushButton *> m_Buttons;
};

class CFunctionPane : public QDockWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 200;

    // `showSerialButton`: "FuncSnFlag" greater than 0 adds "シリアル番号設定".
    explicit CFunctionPane(bool showSerialButton, QWidget *parent = nullptr);

    // The button of a command id, or nullptr when it is not shown.
    QPushButton *Button(int id) const { return m_ButtonsById.value(id); }
    QList<int> ButtonIds() const;
    CFunctionButtonPanel *Panel() const { return m_pPanel; }

    // The sensing flag and the sensing button's caption change together.
    void SetSensing(bool sensing);
    bool IsSensing() const { return m_bSensing; }

signals:
    void buttonClicked(int id);

private:
    CFunctionButtonPanel *m_pPanel = nullptr;
    QMap<int, QPushButton *> m_ButtonsById;
    bool m_bSensing = false;
};
