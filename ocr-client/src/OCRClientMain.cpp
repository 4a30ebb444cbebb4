// The OCR client program (placeholder until it is built).
int main() { return 0; }
