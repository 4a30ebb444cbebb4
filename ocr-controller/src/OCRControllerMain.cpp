// The OCR controller program (placeholder until its start is built).
int main() { return 0; }
