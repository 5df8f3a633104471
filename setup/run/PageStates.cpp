/*
 * Maps a page-state number to the name written into the install log; any number outside the eight
 * listed states gets one shared fallback name.
 */
#include "setup/run/PageStates.h"

const char* PageStateName(int pageState) {
    switch (pageState) {
        case PAGE_WELCOME: return "welcome";
        case PAGE_BUSY: return "busy";
        case PAGE_FINISHED: return "finished";
        case PAGE_FAILED: return "failed";
        case PAGE_SURVEY: return "survey";
        case PAGE_UNINSTALLING: return "uninstalling";
        case PAGE_UNINSTALLED: return "uninstalled";
        case PAGE_UNINSTALL_FAILED: return "uninstall failed";
        default: return "another page";
    }
}
