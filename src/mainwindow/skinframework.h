#pragma once

#include <QString>

class QWidget;

// Our skin engine: a skin file is a Qt style sheet that restyles the window it is applied to.
// Virtual so that tests can watch the calls the window makes.
class SkinFramework {
public:
    // Bit 0 of the options: dialogs the window opens take the skin too.
    static constexpr int skinDialogs = 1;

    virtual ~SkinFramework() = default;

    // Reads the style sheet; `variant` names a section of multi-skin files (unused by ours). Throws Failure.
    virtual void loadSkin(const QString& path, const QString& variant);
    virtual int options() const { return m_options; }
    virtual void setOptions(int options) { m_options = options; }
    // Hover and pressed looks of the buttons.
    virtual void setHoverEffects(bool on) { m_hoverEffects = on; }
    // Colours the sheet leaves open keep following the desktop's colour scheme.
    virtual void setFollowSystemColours(bool on) { m_followSystemColours = on; }
    virtual void applyWindow(QWidget* window);

    const QString& styleSheet() const { return m_styleSheet; }

private:
    QString m_styleSheet;
    int m_options = 0;
    bool m_hoverEffects = false;
    bool m_followSystemColours = false;
};

// Switches the window to its skinned look when an ordinary skin file lies beside the program.
void ApplySkin(QWidget* window, SkinFramework& skin, const QString& programFolder);
