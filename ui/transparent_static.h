#pragma once
// CTransparentStatic: a label without a background of its own, optionally
// outlined so that it stays readable over a drawing.
#include <QColor>
#include <QLabel>

class CTransparentStatic : public QLabel {
    Q_OBJECT
public:
    explicit CTransparentStatic(QWidget *parent = nullptr);
    explicit CTransparentStatic(const QString &text, QWidget *parent = nullptr);

    void SetTextColor(const QColor &colour);
    void SetOutlineColor(const QColor &colour, bool outline);
    QColor TextColor() const { return m_crText; }
    QColor OutlineColor() const { return m_crOutline; }
    bool HasOutline() const { return m_bOutline; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_crText = Qt::black;
    QColor m_crOutline = Qt::white;
    bool m_bOutline = false;
};
