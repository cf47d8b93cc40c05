// shader.cpp: the GLSL sources and how programs are built (see shader.h).
//
// [SECTION] Sources
// [SECTION] Building
#include "shader.h"

#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "log.h"

namespace {
// Builds the GL programs for lit, shadowed and depth-only drawing from GLSL text held as string
// constants. Each kind is compiled in four variants picked by preprocessor switches, so texture
// layout and lighting are settled at compile time, not by branches in the shader. buildPrograms
// takes the kinds in turn through buildProgram and buildVariant, which compiles two stages, links
// them and stores the uniform locations beside the program. A failure travels back up as an empty
// name, false or null, until buildPrograms releases what was made. The override table is read
// during building, so a replacement source has to be set before buildPrograms runs.
constexpr const char* kLogSource = "src\\shader";
}  // namespace

namespace vx {

namespace {

// [SECTION] Sources -----------------------------------------------------------

// Shared by both lighting programs: YUV texel to RGB and the Phong light.
// U and V are plain colour differences (B - Y and R - Y). A packed texel
// holds (alpha, V, U, Y) in (r, g, b, a).
#define VX_GLSL_TEXEL                                                                             \
    "uniform int TextureType;\n"                                                                  \
    "uniform sampler2D Ytex;\n"                                                                   \
    "uniform sampler2D Utex;\n"                                                                   \
    "uniform sampler2D Vtex;\n"                                                                   \
    "uniform sampler2D YUVAtex;\n"                                                                \
    "uniform int hardalpha;\n"                                                                    \
    "uniform int useglobalalpha;\n"                                                               \
    "uniform float globalalpha;\n"                                                                \
    "uniform vec3 viewPos;\n"                                                                     \
    "uniform vec3 lightPos;\n"                                                                    \
    "uniform vec3 lightAmbient;\n"                                                                \
    "uniform vec3 lightDiffuse;\n"                                                                \
    "uniform vec3 lightSpecular;\n"                                                               \
    "uniform vec3 matspecular;\n"                                                                 \
    "uniform float matshininess;\n"                                                               \
    "out vec4 FragColor;\n"                                                                       \
    "vec4 texelColour() {\n"                                                                      \
    "    float y; float u; float v; float a;\n"                                                   \
    "#if VX_PLANAR\n"                                                                             \
    "    y = texture(Ytex, UV).r; u = texture(Utex, UV).r; v = texture(Vtex, UV).r;\n"            \
    "    a = 1.0;\n"                                                                              \
    "#else\n"                                                                                     \
    "    vec4 t = texture(YUVAtex, UV);\n"                                                        \
    "    y = t.a; u = t.b; v = t.g; a = t.r;\n"                                                   \
    "#endif\n"                                                                                    \
    "    if (useglobalalpha == 1) a = globalalpha;\n"                                             \
    "    u -= 0.5; v -= 0.5;\n"                                                                   \
    "    float r = y + v;\n"                                                                      \
    "    float b = y + u;\n"                                                                      \
    "    float g = (y - 0.299 * r - 0.114 * b) / 0.587;\n"                                        \
    "    return vec4(r, g, b, a);\n"                                                              \
    "}\n"                                                                                         \
    "vec3 phong(vec3 colour) {\n"                                                                 \
    "    vec3 ambient = lightAmbient * colour;\n"                                                 \
    "#if !VX_LIT\n"                                                                               \
    "    return ambient;\n"                                                                       \
    "#else\n"                                                                                     \
    "    vec3 N = normalize(Normal);\n"                                                           \
    "    vec3 L = normalize(lightPos - FragPos);\n"                                               \
    "    vec3 diffuse = lightDiffuse * max(dot(N, L), 0.0) * colour;\n"                           \
    "    vec3 V = normalize(viewPos - FragPos);\n"                                                \
    "    vec3 R = reflect(-L, N);\n"                                                              \
    "    vec3 specular = lightSpecular * pow(max(dot(V, R), 0.0), matshininess) * matspecular;\n" \
    "    return ambient + diffuse + specular;\n"                                                  \
    "#endif\n"                                                                                    \
    "}\n"

// The inverse transpose keeps normals perpendicular to surfaces under uneven scaling: with a scale
// of (2, 1, 1) the normal (1, 1, 0) becomes (0.5, 1, 0), and the fragment stage normalizes it. V
// is flipped, so 0.25 samples at 0.75; the three vertex shaders must flip alike or their texels
// would not line up. FragPos is the position after the model matrix, so lightPos and viewPos must
// be given in that same space.
constexpr const char* kLightingVertex =
    "in vec3 aPos;\n"
    "in vec2 aUV;\n"
    "in vec3 aNormal;\n"
    "uniform mat4 model;\n"
    "uniform mat4 view;\n"
    "uniform mat4 projection;\n"
    "out vec3 FragPos;\n"
    "out vec3 Normal;\n"
    "out vec2 UV;\n"
    "void main() {\n"
    "    FragPos = vec3(model * vec4(aPos, 1.0));\n"
    "    Normal = transpose(inverse(mat3(model))) * aNormal;\n"
    "    gl_Position = projection * view * vec4(FragPos, 1.0);\n"
    "    UV = vec2(aUV.x, 1.0 - aUV.y);\n"
    "}\n";

// The three inputs must stand before VX_GLSL_TEXEL, whose functions read them. The cutout test
// uses the alpha after any global alpha has replaced it: with hardalpha set, 0.49 is discarded and
// 0.5 is kept. Discarding, unlike writing zero alpha, also leaves the depth buffer untouched.
constexpr const char* kLightingFragment =
    "in vec3 FragPos;\n"
    "in vec3 Normal;\n"
    "in vec2 UV;\n" VX_GLSL_TEXEL
    "void main() {\n"
    "    vec4 t = texelColour();\n"
    "    if (hardalpha == 1 && t.a < 0.5) discard;\n"
    "    FragColor = vec4(phong(t.rgb), t.a);\n"
    "}\n";

// ShadowCoord starts from aPos, not FragPos, so depthBiasMVP must already contain the model
// matrix. The fragment stage uses xy as texture coordinates and z as depth without dividing by w,
// so the matrix has to map straight into the 0 to 1 range.
constexpr const char* kShadowVertex =
    "in vec3 aPos;\n"
    "in vec2 aUV;\n"
    "in vec3 aNormal;\n"
    "uniform mat4 model;\n"
    "uniform mat4 view;\n"
    "uniform mat4 projection;\n"
    "uniform mat4 depthBiasMVP;\n"
    "out vec3 FragPos;\n"
    "out vec3 Normal;\n"
    "out vec2 UV;\n"
    "out vec4 ShadowCoord;\n"
    "void main() {\n"
    "    FragPos = vec3(model * vec4(aPos, 1.0));\n"
    "    Normal = transpose(inverse(mat3(model))) * aNormal;\n"
    "    gl_Position = projection * view * vec4(FragPos, 1.0);\n"
    "    UV = vec2(aUV.x, 1.0 - aUV.y);\n"
    "    ShadowCoord = depthBiasMVP * vec4(aPos, 1.0);\n"
    "}\n";

// 25 taps of the stored depth around the fragment's light-space position; a
// fully shadowed fragment keeps a third of its light. The map is sampled
// with comparison off, so each tap returns the depth itself (in .r, which
// carries it in core and compatibility contexts alike).
constexpr const char* kShadowedFragment =
    "in vec3 FragPos;\n"
    "in vec3 Normal;\n"
    "in vec2 UV;\n"
    "in vec4 ShadowCoord;\n"
    "uniform sampler2D shadowMap;\n"
    "uniform float shadowmapWidth;\n"
    "uniform float shadowmapHeight;\n" VX_GLSL_TEXEL
    "const int pcfCount = 2;\n"
    "const float totalTexels = 25.0;\n"
    "const float shadowStrength = 1.5;\n"
    "void main() {\n"
    "    vec4 t = texelColour();\n"
    "    if (hardalpha == 1 && t.a < 0.5) discard;\n"
    "    vec3 result = phong(t.rgb);\n"
    "    vec2 texel = vec2(1.0 / shadowmapWidth, 1.0 / shadowmapHeight);\n"
    "    float bias = 0.005;\n"
    "    float total = 0.0;\n"
    "    for (int x = -pcfCount; x <= pcfCount; x++)\n"
    "        for (int y = -pcfCount; y <= pcfCount; y++) {\n"
    "            float d = texture(shadowMap, ShadowCoord.xy + vec2(x, y) * texel).r;\n"
    "            if (ShadowCoord.z - bias > d) total += 1.0;\n"
    "        }\n"
    "    total /= totalTexels;\n"
    "    float visibility = 1.0 - (total * ShadowCoord.w) / shadowStrength;\n"
    "    FragColor = vec4(visibility * result, t.a);\n"
    "}\n";

// Declares no aNormal, which is why its row in kSources has hasNormal false. UV is still needed,
// because the fragment stage cuts holes by the texture's alpha.
constexpr const char* kDepthVertex =
    "in vec3 aPos;\n"
    "in vec2 aUV;\n"
    "uniform mat4 model;\n"
    "uniform mat4 view;\n"
    "uniform mat4 projection;\n"
    "out vec2 UV;\n"
    "void main() {\n"
    "    gl_Position = projection * view * model * vec4(aPos, 1.0);\n"
    "    UV = vec2(aUV.x, 1.0 - aUV.y);\n"
    "}\n";

// Repeats the alpha rules of texelColour and the 0.5 cutout, so a texel dropped in the lighting
// pass leaves no depth here either; change both together. Planar textures carry no alpha and count
// as 1.0 unless global alpha replaces it. VX_LIT is not tested, so the lit and unlit variants of
// this program behave the same.
constexpr const char* kDepthFragment =
    "in vec2 UV;\n"
    "uniform int TextureType;\n"
    "uniform sampler2D YUVAtex;\n"
    "uniform int hardalpha;\n"
    "uniform int useglobalalpha;\n"
    "uniform float globalalpha;\n"
    "out float FragmentDepth;\n"
    "void main() {\n"
    "    float a = 1.0;\n"
    "#if !VX_PLANAR\n"
    "    a = texture(YUVAtex, UV).r;\n"
    "#endif\n"
    "    if (useglobalalpha == 1) a = globalalpha;\n"
    "    if (hardalpha == 1 && a < 0.5) discard;\n"
    "    FragmentDepth = gl_FragCoord.z;\n"
    "}\n";

struct ProgramSource {
    // Index 0 is the vertex stage and 1 the fragment stage, the same order as in overrides.
    const char* stages[2];
    // Whether the vertex stage declares aNormal and so gets kAttribNormal bound before linking.
    bool hasNormal;
};

// Rows are found by the numeric value of ProgramKind, so their order must follow that enum. A kind
// added without a row would still compile, but its stage pointers would be null.
constexpr std::array<ProgramSource, kProgramCount> kSources = {{
    {{kLightingVertex, kLightingFragment}, true},
    {{kShadowVertex, kShadowedFragment}, true},
    {{kDepthVertex, kDepthFragment}, false},
}};

// A null entry selects the built-in source. Only the pointer is kept, so a replacement text must
// stay alive for as long as programs may be built from it.
std::array<std::array<const char*, 2>, kProgramCount> overrides{};

// [SECTION] Building ----------------------------------------------------------

std::string infoLog(GLuint object, bool program) {
    // Stays 0 if the query fails, which the sizing below treats as an empty log.
    GLint length = 0;
    // Shaders and programs have separate query functions, so the flag must match the kind of
    // object passed.
    program ? glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length)
            : glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // GL's length includes the terminating null: a log of 41 characters reports 42. With no log it
    // reports 0, and one byte is kept so that the string still has a buffer to pass.
    std::string text(size_t(length > 0 ? length : 1), '\0');
    program ? glGetProgramInfoLog(object, length, nullptr, text.data())
            : glGetShaderInfoLog(object, length, nullptr, text.data());
    // The terminator is counted in the string's size, so callers print it through c_str() rather
    // than by length.
    return text;
}

// A replaced source (test seam) is taken as it stands; the built-in ones get
// the version line and the variant's switches in front.
GlShaderName compileStage(GLenum type, const char* source, const char* prefix) {
    GlShaderName shader(glCreateShader(type));
    const char* parts[2] = {prefix, source};
    // GL joins the parts in order, and #version has to come before the rest of the shader, hence
    // the prefix goes first. Without a prefix only one string is passed, as a null part is not a
    // valid source. The null length array means each part is null-terminated.
    if (prefix)
        glShaderSource(shader.get(), 2, parts, nullptr);
    else
        glShaderSource(shader.get(), 1, &source, nullptr);
    glCompileShader(shader.get());
    // Starting from GL_FALSE makes a status query that writes nothing count as a failure.
    GLint ok = GL_FALSE;
    glGetShaderiv(shader.get(), GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        // The log has to be read here, while the shader object still exists.
        debugLog("shader compile failed: %s", infoLog(shader.get(), false).c_str());
        // The empty name tests false, which is how buildVariant learns of the failure.
        return {};
    }
    return shader;
}

// Call only after a successful link, since locations belong to one linked program and may differ
// between variants. A uniform the variant does not use gives -1, and GL silently ignores sets to
// -1, so drawing code can set the same uniforms for each variant.
UniformLocations lookUpUniforms(GLuint p) {
    UniformLocations u;
    // Names must match the GLSL spelling exactly, as in "matspecular" for matSpecular; a misspelt
    // one also yields -1, with no error.
    auto at = [p](const char* name) { return glGetUniformLocation(p, name); };
    u.model = at("model");
    u.view = at("view");
    u.projection = at("projection");
    u.depthBiasMVP = at("depthBiasMVP");
    u.viewPos = at("viewPos");
    u.lightPos = at("lightPos");
    u.lightAmbient = at("lightAmbient");
    u.lightDiffuse = at("lightDiffuse");
    u.lightSpecular = at("lightSpecular");
    u.matSpecular = at("matspecular");
    u.matShininess = at("matshininess");
    u.textureType = at("TextureType");
    u.yTex = at("Ytex");
    u.uTex = at("Utex");
    u.vTex = at("Vtex");
    u.yuvaTex = at("YUVAtex");
    u.hardAlpha = at("hardalpha");
    u.useGlobalAlpha = at("useglobalalpha");
    u.globalAlpha = at("globalalpha");
    u.shadowMap = at("shadowMap");
    u.shadowmapWidth = at("shadowmapWidth");
    u.shadowmapHeight = at("shadowmapHeight");
    return u;
}

// Writes to out only once the link has succeeded, so a failed build leaves it as it was.
bool buildVariant(ProgramKind kind, bool planar, bool lit, ProgramVariant& out) {
    const auto k = static_cast<size_t>(kind);
    const ProgramSource& src = kSources[k];
    char prefix[96];
    // Both switches are defined as 0 or 1, because the sources test them with #if, not #ifdef. The
    // text takes 50 characters plus the terminator, well within the buffer.
    std::snprintf(prefix, sizeof prefix, "#version 330\n#define VX_PLANAR %d\n#define VX_LIT %d\n",
                  planar ? 1 : 0, lit ? 1 : 0);
    // A replacement gets no prefix, so it must bring its own #version line, and the same text
    // serves all four variants.
    GlShaderName vertex = overrides[k][0] ? compileStage(GL_VERTEX_SHADER, overrides[k][0], nullptr)
                                          : compileStage(GL_VERTEX_SHADER, src.stages[0], prefix);
    if (!vertex) {
        VX_WARNING();
        return false;
    }
    GlShaderName fragment = overrides[k][1] ? compileStage(GL_FRAGMENT_SHADER, overrides[k][1], nullptr)
                                            : compileStage(GL_FRAGMENT_SHADER, src.stages[1], prefix);
    if (!fragment) {
        VX_WARNING();
        return false;
    }
    GlProgramName program(glCreateProgram());
    glAttachShader(program.get(), vertex.get());
    glAttachShader(program.get(), fragment.get());
    // Attribute bindings take effect at the next link, so they must precede glLinkProgram. Fixed
    // locations let one vertex layout serve every program.
    glBindAttribLocation(program.get(), kAttribPosition, "aPos");
    glBindAttribLocation(program.get(), kAttribUv, "aUV");
    if (src.hasNormal) glBindAttribLocation(program.get(), kAttribNormal, "aNormal");
    glLinkProgram(program.get());
    // The linked program keeps what it needs of its stages.
    vertex.reset();
    // GL only marks an attached shader for deletion; it is freed when the program goes.
    fragment.reset();
    GLint ok = GL_FALSE;
    glGetProgramiv(program.get(), GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        debugLog("program link failed: %s", infoLog(program.get(), true).c_str());
        VX_WARNING();
        return false;
    }
    // Must come before the move below, after which program no longer holds the name.
    out.uniforms = lookUpUniforms(program.get());
    out.program = std::move(program);
    return true;
}

// One program: its variants for planar and packed textures, lit and unlit.
std::unique_ptr<ShaderProgram> buildProgram(ProgramKind kind) {
    auto record = std::make_unique<ShaderProgram>();
    // The index is planar * 2 + lit: 0 packed unlit, 1 packed lit, 2 planar unlit, 3 planar lit.
    // Code that picks a variant has to use the same formula.
    for (int planar = 0; planar < 2; ++planar)
        for (int lit = 0; lit < 2; ++lit)
            if (!buildVariant(kind, planar != 0, lit != 0, record->variants[size_t(planar * 2 + lit)]))
                return nullptr;  // the variants built so far go with the record
    return record;
}

}  // namespace

// Each step runs only if the previous pointer is set, so programs should come in empty: a pointer
// left from an earlier build would pass these tests. Returns 0 when all three exist, else -1 with
// all three released.
int buildPrograms(Programs& programs) {
    programs.lighting = buildProgram(ProgramKind::Lighting);
    if (programs.lighting) programs.shadowedLighting = buildProgram(ProgramKind::ShadowedLighting);
    if (programs.shadowedLighting) programs.depth = buildProgram(ProgramKind::Depth);
    // Depth is built last, so with an empty start its presence proves that the other two
    // succeeded.
    if (programs.depth) return 0;
    releasePrograms(programs);
    return -1;
}

// Resetting an empty pointer does nothing, so this also serves a half-finished build or a second
// call.
void releasePrograms(Programs& programs) {
    programs.lighting.reset();
    programs.shadowedLighting.reset();
    programs.depth.reset();
}

namespace testing {
void overrideShaderSource(ProgramKind kind, int stage, const char* source) {
    // Affects only programs built afterwards; null brings back the built-in source. The mask keeps
    // the index to 0 or 1, so stage 2 would select the vertex slot and 3 the fragment slot.
    overrides[static_cast<size_t>(kind)][static_cast<size_t>(stage & 1)] = source;
}
}  // namespace testing

}  // namespace vx
