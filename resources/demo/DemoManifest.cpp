// The demo product's download manifest (the build input SETUP_DEMO_MANIFEST),
// in place of the placeholder: linked into the setup program only.
#include "resources/SetupResources.h"

namespace {

constexpr char kManifest[] =
#include SETUP_DEMO_MANIFEST_FILE
    ;

struct Registration {
    Registration() { UseDemoManifest(kManifest); }
};
const Registration g_registration;

}  // namespace
