// Set-up of the document model, run once by the built-in registration list
// before any module type registers or any project is read: the shared
// document factories of the catalogue.
//
// The thread that loads the library.
#pragma once

void InstallDocumentModel();

// Registers the archive class records of the document classes (for readers
// that run without the built-in registration list, such as tests).
void RegisterDocumentModelClasses();
