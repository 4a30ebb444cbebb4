// Test seam of KROCRProcess (tests only; the programs never call it): the
// step of createPDFForOCRThread that fails from now on, as if the system had
// refused it: 1 the thread attributes, 2 the cancel type, 3 the thread
// creation; 0 none.
#pragma once

void KRSetOCRThreadFailureForTesting(int step);
