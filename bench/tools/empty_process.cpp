// Does nothing: its run time is the cost of starting a process, which the
// end-to-end timing takes off once when it adds floors together (each floor
// is a process of its own, the run it is set against only one).
int main() { return 0; }
