#version 330 core
// Depth-only program: the depth buffer is the whole result.

void main() {
}
