/*
 * Orvalune skin. This file is a Qt style sheet (QSS) applied to the main window;
 * replace it with your own style sheet to restyle the window, or delete it for
 * the plain white look. Rules name controls by object name so dialogs keep
 * the desktop's own look. Fonts and sizes are left alone: captions are sized
 * for the fixed layout.
 *
 * Every text colour is set together with the background it is drawn on, so that
 * a dark desktop scheme changes neither. Text stands out from its background by
 * at least 4.5:1, focus marks and disabled controls by at least 3:1.
 */

/* ---- the window's face, under the frames' titles and the options ---- */
#Form1 {
    background-color: #eef2f5;
}

/* ---- job list ---- */
#ListView1 {
    background: #ffffff;
    color: #1f2a35;
    border: 1px solid #a9b6c3;
    border-radius: 3px;
    selection-background-color: #2c7bb0;
    selection-color: #ffffff;
}
#ListView1:focus {
    border-color: #0f4c75;
}
#ListView1 QHeaderView::section {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fbfcfd, stop:1 #e6ecf1);
    color: #2a3947;
    border: none;
    border-bottom: 1px solid #c3ced8;
    border-right: 1px solid #d5dde4;
    padding: 2px 6px;
}

/* ---- push buttons ---- */
#PushButton1, #PushButton5, #PushButton3, #PushButton7, #PushButton4 {
    color: #1f2f3e;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #e8eef3);
    border: 1px solid #9fb0bf;
    border-radius: 4px;
    padding: 0px 4px;
}
#PushButton1:hover, #PushButton5:hover, #PushButton3:hover, #PushButton7:hover, #PushButton4:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #dcebf5);
    border-color: #3f8fbf;
}
#PushButton1:pressed, #PushButton5:pressed, #PushButton3:pressed, #PushButton7:pressed, #PushButton4:pressed {
    background: #cfe2ef;
    border-color: #2f7aab;
}
#PushButton1:focus, #PushButton5:focus, #PushButton3:focus, #PushButton7:focus, #PushButton4:focus {
    border-color: #0f4c75;
}
#PushButton1:disabled, #PushButton5:disabled, #PushButton3:disabled, #PushButton7:disabled, #PushButton4:disabled {
    color: #6b7680;
    background: #f1f3f5;
    border-color: #c9d1d8;
}
#PushButton4 {
    padding: 0px;
}

/* the one button that does the work stands out */
#PushButton2 {
    color: #ffffff;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1f6f96, stop:1 #1b5a85);
    border: 1px solid #1d5a88;
    border-radius: 4px;
    padding: 0px 4px;
}
#PushButton2:hover {
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2a78b0, stop:1 #1f5e90);
}
#PushButton2:pressed {
    background: #1f5e90;
    border-color: #174a72;
}
#PushButton2:focus {
    border-color: #0b2f4a;
}
#PushButton2:disabled {
    color: #ffffff;
    background: #6a8aa1;
    border-color: #5d7d94;
}

/* ---- frames ---- */
/* The title's own background hides the border line that runs behind it. */
#Frame1, #Frame2 {
    color: #24445f;
    background-color: #eef2f5;
    border: 1px solid #b8c5d0;
    border-radius: 5px;
    margin-top: 7px;
}
#Frame1::title, #Frame2::title {
    subcontrol-origin: margin;
    subcontrol-position: top left;
    left: 8px;
    padding: 0px 3px;
    background-color: #eef2f5;
}

/* ---- options ---- */
/* The background also fills their marks, which would take a dark desktop's colours. */
#Option1, #Option2, #Check1 {
    color: #1f2f3e;
    background-color: #eef2f5;
    spacing: 5px;
}

/* ---- output folder ---- */
#Text1 {
    color: #1f2a35;
    background: #ffffff;
    border: 1px solid #a9b6c3;
    border-radius: 3px;
    padding: 0px 3px;
    selection-background-color: #2c7bb0;
    selection-color: #ffffff;
}
#Text1:focus {
    border-color: #0f4c75;
}
#Text1:disabled {
    color: #6b7680;
    background: #f1f3f5;
    border-color: #c9d1d8;
}
