#pragma once
// CTextProgressCtrl: a progress bar that writes its own text on the bar, in
// one colour over the empty part and another over the filled part. The bar
// never moves backwards except to its start, so a late, smaller progress
// report from a walk cannot make it jump back.
#include <QColor>
#include <QProgressBar>

class CTextProgressCtrl : public QProgressBar {
    Q_OBJECT
public:
    explicit CTextProgressCtrl(QWidget *parent = nullptr);

    void SetRange(int lower, int upper);
    // Returns the previous position. A position below the current one is
    // ignored unless it is the lower bound; above the upper bound it is cut.
    int SetPos(int pos);
    int GetPos() const { return m_nPos; }
    int StepIt(); // advances by the step; returns the previous position
    void SetStep(int step) { m_nStep = step; }
    int Lower() const { return m_nLower; }
    int Upper() const { return m_nUpper; }

    // An empty text shows the whole percentage ("%d%%").
    void SetText(const QString &text);
    void ShowText(bool show);
    // The text drawn now (empty with the text switched off).
    QString ShownText() const;
    // Width in pixels of the filled part at the last layout.
    int FilledWidth() const { return m_nFilledWidth; }

    QString text() const override { return ShownText(); }

    QColor m_crBar, m_crBackground, m_crTextEmpty, m_crTextFilled;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int ComputeFilledWidth() const;
    void Refresh();

    int m_nPos = 0;
    int m_nStep = 1;
    int m_nLower = 0;
    int m_nUpper = 100;
    bool m_bShowText = true;
    QString m_strText;
    int m_nFilledWidth = -1;
};
