/*
 * Builds the column of command buttons and reports a click as the command id of its button. The
 * pane creates the buttons in a fixed order and hands each to the panel, which spreads them over
 * its height and does so again on each resize. The id links the parts: it selects the caption,
 * serves as object name and is the key for finding a button later.
 */
#include "control/function_pane.h"

#include "app/string_table.h"
#include "control/menu_rules.h"

#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>

using namespace wd::menu;

CFunctionButtonPanel::CFunctionButtonPanel(QWidget *parent) : QWidget(parent)
{
    // Without auto fill a plain child widget does not paint the white set in its palette.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
}

int CFunctionButtonPanel::Pitch(int clientHeight, int count)
{
    if (count < 2)
        return kButtonHeight;
    // Shares the height left after buttons and both margins among the gaps. Ten buttons in 534:
    // (534 - 450 - 24) / 9 = 6, plus 45 gives 51. In 300 the gap is -19 and the pitch 26, so
    // buttons overlap. The early return for fewer than two avoids dividing by zero.
    return (clientHeight - kButtonHeight * count - 2 * kTopMargin) / (count - 1) + kButtonHeight;
}

void CFunctionButtonPanel::AddButton(QPushButton *button)
{
    button->setParent(this);
    m_Buttons << button;
    // The pitch depends on the count, so each added button moves the earlier ones.
    vLayoutButtons();
}

void CFunctionButtonPanel::vLayoutButtons()
{
    const int pitch = Pitch(height(), int(m_Buttons.size()));
    int top = kTopMargin;
    for (QPushButton *b : m_Buttons) {
        b->setGeometry(0, top, width(), kButtonHeight);
        top += pitch;
    }
}

void CFunctionButtonPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    vLayoutButtons();
}

CFunctionPane::CFunctionPane(bool showSerialButton, QWidget *parent)
    : QDockWidget(wd::LoadString(IDS_UTILITY_PANE), parent)
{
    setObjectName(QStringLiteral("functionPane"));
    // The program shows and hides the pane with the utility view; the user
    // neither closes nor floats it.
    setFeatures(QDockWidget::NoDockWidgetFeatures);
    setAllowedAreas(Qt::LeftDockWidgetArea);
    setFixedWidth(kWidth);

    m_pPanel = new CFunctionButtonPanel(this);
    setWidget(m_pPanel);

    const int order[] = {IDC_BTN_SET_TIME,    IDC_BTN_FW_UPDATE, IDC_BTN_SENSOR_CAL, IDC_BTN_RESET,
                         IDC_BTN_SET_SN,      IDC_BTN_SET_TAG,   IDC_BTN_SET_TAG_EX, IDC_BTN_SET_MODE,
                         IDC_BTN_BLE_CONNECT, IDC_BTN_SENSING};
    for (int id : order) {
        // A skipped button is not in the map either, so Button() returns nullptr for it.
        if (id == IDC_BTN_SET_SN && !showSerialButton)
            continue;
        auto *button = new QPushButton(wd::LoadString(id));
        // ButtonIds() turns this name back into the number, so it must stay the plain decimal id.
        button->setObjectName(QString::number(id));
        button->setAccessibleName(button->text());
        connect(button, &QPushButton::clicked, this, [this, id] { emit buttonClicked(id); });
        m_pPanel->AddButton(button);
        m_ButtonsById.insert(id, button);
    }
}

QList<int> CFunctionPane::ButtonIds() const
{
    QList<int> ids;
    // Read from the panel to keep the top-to-bottom order; the map's keys would come sorted by id.
    for (QPushButton *b : m_pPanel->Buttons())
        ids << b->objectName().toInt();
    return ids;
}

void CFunctionPane::SetSensing(bool sensing)
{
    m_bSensing = sensing;
    // Used without a null check: the constructor creates this button whatever showSerialButton
    // says.
    QPushButton *button = m_ButtonsById.value(IDC_BTN_SENSING);
    const QString caption = wd::LoadString(sensing ? IDS_SENSING_STOP : IDS_SENSING_START);
    button->setText(caption);
    button->setAccessibleName(caption);
}
