// The setup program's embedded resources besides its bitmaps: the version
// texts (type "txt", 503 for the 32-bit and 504 for the 64-bit build), the
// download manifests (type "xml", 501 and 502) and the string table.
//
// They are registered at static initialisation; a program links them by
// calling LinkSetupResources once (a static library drops unreferenced
// initialisers).
#pragma once

void LinkSetupResources();

// The demo product: replaces the placeholder manifests (501 and 502) with
// MANIFEST, a text that lives as long as the program. Called from a static
// initialiser of the object only the setup program links
// (resources/demo/DemoManifest.cpp), so the other programs that link the
// resources, the stand-in package among them, stay the same whatever
// manifest the setup program carries.
void UseDemoManifest(const char* manifest);
