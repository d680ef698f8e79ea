#pragma once
// Which edition of the common library a source is compiled into. Every
// program links the main edition but step-set-cgi and step-view-cgi, which
// link the process-step edition: the same sources built with
// QALVO_PROCESS_STEP defined (the build sets it on that library and on what
// links it). That edition adds the installation's process step and two optic
// volumes, seven further device types (25 to 31), and differs in a few rules
// and views, each marked where it differs.

#if defined(QALVO_PROCESS_STEP)
inline constexpr bool PROCESS_STEP_EDITION = true;
#else
inline constexpr bool PROCESS_STEP_EDITION = false;
#endif
