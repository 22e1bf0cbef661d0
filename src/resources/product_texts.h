/* Texts shared by the resource script and the code; plain macros so that the
   resource compiler reads them too. */
#pragma once

#define TARNELLO_VERSION_TEXT "v0.28 beta 37 "
#define TARNELLO_CREDIT_TEXT "by the Tarnello frameserver project"
#define TARNELLO_WEB_TEXT "https://tarnello.example/"
