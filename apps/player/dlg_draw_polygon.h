// The polygon dialog: the focused player is shown in the dialog's video area,
// each left-button release there adds a point of the closed list (in picture
// pixels), and the engine draws the polygon over the video.
#pragma once

#include <QDialog>
#include <QWidget>

#include "apps/player/polygon_points.h"
#include "vireo/vireo.h"

class QCheckBox;
class QPushButton;

// The video area: a black native window that reports left-button releases.
class CLS_DlgDrawPolygonVideoPanel : public QWidget {
    Q_OBJECT
public:
    explicit CLS_DlgDrawPolygonVideoPanel(QWidget *parent);
    QPaintEngine *paintEngine() const override { return nullptr; }

signals:
    void Released(QPoint global);

protected:
    void paintEvent(QPaintEvent *) override {}
    void mouseReleaseEvent(QMouseEvent *event) override;
};

class CLS_DlgDrawPolygon : public QDialog {
    Q_OBJECT
public:
    // The player id of the focused panel (-1: none).
    CLS_DlgDrawPolygon(int playerId, QWidget *parent = nullptr);

    const PolygonPoints &Points() const { return m_points; }
    CLS_DlgDrawPolygonVideoPanel *VideoArea() const { return m_area; }
    QCheckBox *ArrowBox() const { return m_arrow; }
    QPushButton *ClearButton() const { return m_clear; }
    // Adds the point under a screen position, as a release over the video area does.
    void AddPointAt(QPoint global);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void Clear();

    int m_id;
    PolygonPoints m_points;
    CLS_DlgDrawPolygonVideoPanel *m_area;
    QCheckBox *m_arrow;
    QPushButton *m_clear;
    bool m_bound = false;
};
