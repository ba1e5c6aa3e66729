#pragma once
// CEditEx: a line edit for numbers whose only behaviour of its own is the key
// filter of edit_key_filter.h, run on every typed character before the edit
// inserts it. The owning view fixes the settings once.
#include "params/edit_key_filter.h"

#include <QLineEdit>

class CEditEx : public QLineEdit {
    Q_OBJECT
public:
    explicit CEditEx(QWidget *parent = nullptr);

    void SetSettings(const EditExSettings &settings) { m_Settings = settings; }
    const EditExSettings &Settings() const { return m_Settings; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    EditExSettings m_Settings;
};

// A plain edit that takes digits only (the views' integer fields).
QLineEdit *MakeDigitsOnlyEdit(QWidget *parent = nullptr);
