// The tool's version, the one the build's project declares: the help banner
// shows it and --version prints it. A macro, so that it joins the banner's
// text at compile time.
#ifndef LUMENTOR_VERSION_H
#define LUMENTOR_VERSION_H

#define LUMENTOR_VERSION "1.0"

#endif
