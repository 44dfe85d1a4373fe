#version 330 core
// Outline program, fragment stage: one flat colour (added to the frame in the glow pass,
// written as it is in the stencil rim pass).

uniform vec3 u_outline_colour;

out vec4 io_color;

void main() {
    io_color = vec4(u_outline_colour, 1.0);
}
