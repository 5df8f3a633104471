// The main dialog's page states and the frame renderer's animation modes.
#pragma once

// Page states of the compact layout.
enum SetupPageState : int {
    PAGE_WELCOME = 0,   // install button, countdown, options toggle; goes to 1 on install
    PAGE_BUSY = 1,      // download ring, then the install animation; goes to 2 or 3
    PAGE_FINISHED = 2,  // finish button; the dialog ends from here
    PAGE_FAILED = 3,    // "Try Again"; goes to 1 on the button
    // The large layout (a dialog in the uninstall mode whose product asks for it).
    PAGE_SURVEY = 4,            // why the user uninstalls; Continue goes to 5
    PAGE_UNINSTALLING = 5,      // the remaining time counts down
    PAGE_UNINSTALLED = 6,       // the result page, "Uninstall Successfully!"
    PAGE_UNINSTALL_FAILED = 7,  // the result page, "Uninstall failed!"
};

// The page's name for the install log ("welcome", "busy", ...; "another
// page" for a number that is no page).
const char* PageStateName(int pageState);

// Animation modes of the frame renderer.
enum SetupAnimationMode : int {
    ANIMATION_INSTALL = 1,      // ripples and the reveal circle of the install phase
    ANIMATION_INSTALL_ALT = 2,  // the same composer
    ANIMATION_FINISH = 3,       // the finish overlay
    ANIMATION_RING = 4,         // the empty ring of the start frames
};
