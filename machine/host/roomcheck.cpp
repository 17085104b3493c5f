// An empty program: each room of the host model links it with all of its own objects and only
// the rooms below, so that a call up into a room above cannot link (see CMakeLists.txt).
int main() { return 0; }
