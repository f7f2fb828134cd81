// The filter window's control panel: its control pages as tabs, or stacked
// in one framed column.
#pragma once

#include <QWidget>

class QTabWidget;
class QVBoxLayout;

class ControlLayoutWidget : public QWidget
{
    Q_OBJECT

public:
    // Mode 1: one framed column without tabs, which never emits
    // currentChanged; any other mode: tabs.
    explicit ControlLayoutWidget(int mode);

    int mode() const { return m_mode; }
    bool isSingleColumn() const { return m_mode == 1; }
    // Null in single-column mode.
    QTabWidget *tabWidget() const { return m_tabWidget; }
    // Null unless in single-column mode.
    QVBoxLayout *columnLayout() const { return m_columnLayout; }

signals:
    void currentChanged(int index);

public slots:
    void currentTabChanged(int index);

private:
    int m_mode;
    QTabWidget *m_tabWidget = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
};
