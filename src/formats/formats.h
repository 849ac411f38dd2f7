// Format identification, read dispatch, catalogue and version query.
#pragma once

const char *ext_of(const char *name);
int ext_match(const char *extension, const char *pattern);
int lib_present(const char *name);
void catalogue_init();
