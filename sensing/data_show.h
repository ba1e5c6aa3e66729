#pragma once
// CDataShow: the live graph control of the sensing views, drawn with
// QPainter. The axes, ticks, grid, labels and title are drawn once into a
// cached image and redrawn only when the size, the range or the title
// changes; a paint then lays the curve over that image. The control repaints
// only when its data or its size changed, so an idle graph costs nothing.
#include <QColor>
#include <QImage>
#include <QPen>
#include <QString>
#include <QWidget>
#include <vector>

class CDataShow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPoints = 1000;

    explicit CDataShow(QWidget *parent = nullptr);

    void SetTitle(const QString &title);
    QString Title() const { return m_strTitle; }
    // Range: point count, x maximum, y minimum and maximum (call SetData or
    // RangeChanged afterwards).
    int m_nPointCount = 100;
    double m_dXMax = 99.0;
    float m_fYMin = 0.0f;
    float m_fYMax = 10.0f;
    void RangeChanged();
    // The curve: n points (at most kMaxPoints) of x and y values.
    void SetData(const double *x, const float *y, int n);

    void SetCurveColour(const QColor &colour); // curve pen (width 2) and title colour
    void SetLabelDecimals(int flag);           // 2: y labels with two decimals
    void SetGrid(bool on);

    // The curve's screen points as the last paint placed them (tests).
    std::vector<QPointF> CurvePoints() const;
    int PaintCount() const { return m_nPaints; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void RenderBackground();
    QString YLabel(int division) const;

    QString m_strTitle = QStringLiteral("This is a demo");
    std::vector<double> m_X;
    std::vector<float> m_Y;
    QPen m_CurvePen;
    QColor m_TitleColour;
    int m_nLabelDecimals = 0;
    bool m_bGrid = true;
    QImage m_Background;
    bool m_bBackgroundValid = false;
    int m_nPaints = 0;
};
