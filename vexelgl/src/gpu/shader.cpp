// shader.cpp: the GLSL sources and how programs are built (see shader.h).
//
// [SECTION] Sources
// [SECTION] Building
#include "gpu/shader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "log.h"

namespace {
// The GLSL sources are joined with a generated prefix into every variant of the drawing programs,
// and sub-model matrices are streamed into a buffer texture that the vertex stages read.
// buildPrograms makes one program after another; for each, buildProgram walks the switch
// combinations and buildVariant compiles two stages, links them and looks up the uniform
// locations. The override table is shared by all builds and read only while building, so a
// replacement must be in place before buildPrograms runs. MatrixBuffer::store fills the matrices
// before a draw and leaves its texture bound for it. All of this except setting an override needs
// the GL context current.
constexpr const char* kLogSource = "src\\shader";
}  // namespace

namespace vx {

namespace {

// [SECTION] Sources -----------------------------------------------------------

// Shared by both lighting programs: YUV texel to RGB and the Phong light.
// U and V are plain colour differences (B - Y and R - Y). A packed texel
// holds (alpha, V, U, Y) in (r, g, b, a). A two-slot variant samples both
// slots (texture lookups stay in uniform control flow) and keeps the one
// of the fragment's part. useglobalalpha: 0 the texel's own alpha, 1
// globalalpha instead, 2 the texel's alpha times globalalpha (a sub-model's
// alpha over a texture without a global one).
//
// fitSize (the output's size, else 0): the background plane at its fit
// samples its texture at the pixel's own centre, one texel to a pixel,
// whatever the fitted geometry's rounding. coverMark (0 or 1, else
// negative): the alpha an unblended draw of the full frame writes, which
// marks the pixels the plane alone shows (pixelconvert.h); a shadow over
// the plane marks its pixels as drawn.
#define VX_GLSL_TEXEL                                                                                     \
    "uniform int TextureType;\n"                                                                          \
    "uniform sampler2D Ytex;\n"                                                                           \
    "uniform sampler2D Utex;\n"                                                                           \
    "uniform sampler2D Vtex;\n"                                                                           \
    "uniform sampler2D YUVAtex;\n"                                                                        \
    "uniform int hardalpha;\n"                                                                            \
    "uniform int useglobalalpha;\n"                                                                       \
    "uniform float globalalpha;\n"                                                                        \
    "#if VX_SLOTS == 2\n"                                                                                 \
    "uniform sampler2D Ytex2;\n"                                                                          \
    "uniform sampler2D Utex2;\n"                                                                          \
    "uniform sampler2D Vtex2;\n"                                                                          \
    "uniform sampler2D YUVAtex2;\n"                                                                       \
    "uniform int hardalpha2;\n"                                                                           \
    "uniform int useglobalalpha2;\n"                                                                      \
    "uniform float globalalpha2;\n"                                                                       \
    "flat in int Part;\n"                                                                                 \
    "#endif\n"                                                                                            \
    "uniform vec3 viewPos;\n"                                                                             \
    "uniform vec3 lightPos;\n"                                                                            \
    "uniform vec3 lightAmbient;\n"                                                                        \
    "uniform vec3 lightDiffuse;\n"                                                                        \
    "uniform vec3 lightSpecular;\n"                                                                       \
    "uniform vec3 matspecular;\n"                                                                         \
    "uniform float matshininess;\n"                                                                       \
    "uniform vec2 fitSize;\n"                                                                             \
    "uniform float coverMark;\n"                                                                          \
    "out vec4 FragColor;\n"                                                                               \
    "vec2 texelUV() {\n"                                                                                  \
    "#if !VX_LAYER\n"                                                                                     \
    "    if (fitSize.x > 0.0) return vec2(gl_FragCoord.x, fitSize.y - gl_FragCoord.y) / fitSize;\n"       \
    "#endif\n"                                                                                            \
    "    return UV;\n"                                                                                    \
    "}\n"                                                                                                 \
    "vec4 slotTexel(sampler2D Y, sampler2D U, sampler2D V, sampler2D P, int useGlobal, float global) {\n" \
    "    vec4 t;\n"                                                                                       \
    "    vec2 at = texelUV();\n"                                                                          \
    "#if VX_PLANAR\n"                                                                                     \
    "    t = vec4(texture(Y, at).r, texture(U, at).r, texture(V, at).r, 1.0);\n"                          \
    "#else\n"                                                                                             \
    "    vec4 p = texture(P, at);\n"                                                                      \
    "    t = vec4(p.a, p.b, p.g, p.r);\n"                                                                 \
    "#endif\n"                                                                                            \
    "    if (useGlobal == 1) t.a = global;\n"                                                             \
    "    if (useGlobal == 2) t.a *= global;\n"                                                            \
    "    return t;\n"                                                                                     \
    "}\n"                                                                                                 \
    "vec4 texelColour(out bool hard) {\n"                                                                 \
    "    vec4 t = slotTexel(Ytex, Utex, Vtex, YUVAtex, useglobalalpha, globalalpha);\n"                   \
    "    hard = hardalpha == 1;\n"                                                                        \
    "#if VX_SLOTS == 2\n"                                                                                 \
    "    vec4 t2 = slotTexel(Ytex2, Utex2, Vtex2, YUVAtex2, useglobalalpha2, globalalpha2);\n"            \
    "    if (Part == 1) { t = t2; hard = hardalpha2 == 1; }\n"                                            \
    "#endif\n"                                                                                            \
    "    float y = t.x; float u = t.y; float v = t.z;\n"                                                  \
    "    u -= 0.5; v -= 0.5;\n"                                                                           \
    "    float r = y + v;\n"                                                                              \
    "    float b = y + u;\n"                                                                              \
    "    float g = (y - 0.299 * r - 0.114 * b) / 0.587;\n"                                                \
    "    return vec4(r, g, b, t.a);\n"                                                                    \
    "}\n"                                                                                                 \
    "vec3 phong(vec3 colour) {\n"                                                                         \
    "    vec3 ambient = lightAmbient * colour;\n"                                                         \
    "#if !VX_LIT\n"                                                                                       \
    "    return ambient;\n"                                                                               \
    "#else\n"                                                                                             \
    "    vec3 N = normalize(Normal);\n"                                                                   \
    "    vec3 L = normalize(lightPos - FragPos);\n"                                                       \
    "    vec3 diffuse = lightDiffuse * max(dot(N, L), 0.0) * colour;\n"                                   \
    "    vec3 V = normalize(viewPos - FragPos);\n"                                                        \
    "    vec3 R = reflect(-L, N);\n"                                                                      \
    "    vec3 specular = lightSpecular * pow(max(dot(V, R), 0.0), matshininess) * matspecular;\n"         \
    "    return ambient + diffuse + specular;\n"                                                          \
    "#endif\n"                                                                                            \
    "}\n"

// Every vertex stage: the sub-model's matrices from the matrix buffer, and
// the slot of the vertex's part.
#define VX_GLSL_MATRICES                                                             \
    "in vec3 aPos;\n"                                                                \
    "in vec2 aUV;\n"                                                                 \
    "in uint aRange;\n"                                                              \
    "uniform samplerBuffer matrices;\n"                                              \
    "uniform int matrixBase;\n"                                                      \
    "uniform int matrixStride;\n"                                                    \
    "uniform mat4 view;\n"                                                           \
    "uniform mat4 projection;\n"                                                     \
    "out vec2 UV;\n"                                                                 \
    "#if VX_SLOTS == 2\n"                                                            \
    "flat out int Part;\n"                                                           \
    "#endif\n"                                                                       \
    "mat4 matrixAt(int at) {\n"                                                      \
    "    return mat4(texelFetch(matrices, at), texelFetch(matrices, at + 1),\n"      \
    "                texelFetch(matrices, at + 2), texelFetch(matrices, at + 3));\n" \
    "}\n"                                                                            \
    "int firstTexel() { return matrixBase + int(aRange >> 1u) * matrixStride; }\n"   \
    "void passPart() {\n"                                                            \
    "#if VX_SLOTS == 2\n"                                                            \
    "    Part = int(aRange & 1u);\n"                                                 \
    "#endif\n"                                                                       \
    "}\n"

// aRange carries two values: its low bit is the part (texture slot), the bits above it the
// sub-model's index. With aRange 5, matrixBase 0 and matrixStride 4, the part is 1 and the
// sub-model 2, so its matrix starts at texel 8. As an integer input it has to be fed through
// glVertexAttribIPointer. Normals go through the inverse transpose, which keeps them perpendicular
// to the surface under uneven scaling. V is flipped, so 0.25 samples at 0.75.
constexpr const char* kLightingVertex = VX_GLSL_MATRICES
    "in vec3 aNormal;\n"
    "out vec3 FragPos;\n"
    "out vec3 Normal;\n"
    "void main() {\n"
    "    mat4 model = matrixAt(firstTexel());\n"
    "    FragPos = vec3(model * vec4(aPos, 1.0));\n"
    "    Normal = transpose(inverse(mat3(model))) * aNormal;\n"
    "    gl_Position = projection * view * vec4(FragPos, 1.0);\n"
    "    UV = vec2(aUV.x, 1.0 - aUV.y);\n"
    "    passPart();\n"
    "}\n";

// The layer program (VX_LAYER 1) draws into a layer, a target of more than
// 8 bits, and writes the colour and alpha an 8-bit target would store,
// rounded to 1/255 steps; a layer never draws the plane at its fit
// (fitSize 0) nor marks coverage (coverMark negative), so those branches
// are left out of it.
constexpr const char* kLightingFragment =
    "in vec3 FragPos;\n"
    "in vec3 Normal;\n"
    "in vec2 UV;\n" VX_GLSL_TEXEL
    "void main() {\n"
    "    bool hard;\n"
    "    vec4 t = texelColour(hard);\n"
    "    if (hard && t.a < 0.5) discard;\n"
    "    FragColor = vec4(phong(t.rgb), t.a);\n"
    "#if VX_LAYER\n"
    "    FragColor = floor(clamp(FragColor, 0.0, 1.0) * 255.0 + 0.5) / 255.0;\n"
    "#else\n"
    "    if (coverMark >= 0.0) FragColor.a = coverMark;\n"
    "#endif\n"
    "}\n";

// Each sub-model needs two matrices here, the model matrix at its first texel and the shadow
// matrix four texels on, so matrixStride must be at least 8 or neighbours would overlap. The
// shadow matrix is applied to the raw aPos, not to FragPos, and so has to contain the model
// transform. The fragment stage uses the result's x, y and z without dividing by w, which suits a
// light projection that leaves w at 1.
constexpr const char* kShadowVertex = VX_GLSL_MATRICES
    "in vec3 aNormal;\n"
    "out vec3 FragPos;\n"
    "out vec3 Normal;\n"
    "out vec4 ShadowCoord;\n"
    "void main() {\n"
    "    int at = firstTexel();\n"
    "    mat4 model = matrixAt(at);\n"
    "    FragPos = vec3(model * vec4(aPos, 1.0));\n"
    "    Normal = transpose(inverse(mat3(model))) * aNormal;\n"
    "    gl_Position = projection * view * vec4(FragPos, 1.0);\n"
    "    UV = vec2(aUV.x, 1.0 - aUV.y);\n"
    "    ShadowCoord = matrixAt(at + 4) * vec4(aPos, 1.0);\n"
    "    passPart();\n"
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
    "    bool hard;\n"
    "    vec4 t = texelColour(hard);\n"
    "    if (hard && t.a < 0.5) discard;\n"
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
    "    if (coverMark >= 0.0) FragColor.a = visibility < 1.0 ? 1.0 : coverMark;\n"
    "}\n";

// The same matrix lookup as in the lighting stages, but with no normal input. UV and the part are
// still passed on because the fragment stage needs the texture's alpha to cut holes into the
// shadow.
constexpr const char* kDepthVertex = VX_GLSL_MATRICES
    "void main() {\n"
    "    mat4 model = matrixAt(firstTexel());\n"
    "    gl_Position = projection * view * model * vec4(aPos, 1.0);\n"
    "    UV = vec2(aUV.x, 1.0 - aUV.y);\n"
    "    passPart();\n"
    "}\n";

constexpr const char* kDepthFragment =
    "in vec2 UV;\n"
    "uniform int TextureType;\n"
    "uniform sampler2D YUVAtex;\n"
    "uniform int hardalpha;\n"
    "uniform int useglobalalpha;\n"
    "uniform float globalalpha;\n"
    "#if VX_SLOTS == 2\n"
    "uniform sampler2D YUVAtex2;\n"
    "uniform int hardalpha2;\n"
    "uniform int useglobalalpha2;\n"
    "uniform float globalalpha2;\n"
    "flat in int Part;\n"
    "#endif\n"
    "out float FragmentDepth;\n"
    "float slotAlpha(sampler2D P, int useGlobal, float global) {\n"
    "    float a = 1.0;\n"
    "#if !VX_PLANAR\n"
    "    a = texture(P, UV).r;\n"
    "#endif\n"
    "    if (useGlobal == 1) a = global;\n"
    "    if (useGlobal == 2) a *= global;\n"
    "    return a;\n"
    "}\n"
    "void main() {\n"
    "    float a = slotAlpha(YUVAtex, useglobalalpha, globalalpha);\n"
    "    bool hard = hardalpha == 1;\n"
    "#if VX_SLOTS == 2\n"
    "    float a2 = slotAlpha(YUVAtex2, useglobalalpha2, globalalpha2);\n"
    "    if (Part == 1) { a = a2; hard = hardalpha2 == 1; }\n"
    "#endif\n"
    "    if (hard && a < 0.5) discard;\n"
    "    FragmentDepth = gl_FragCoord.z;\n"
    "}\n";

// What buildVariant needs to know about one kind of program: its sources, and which inputs and
// variants they support.
struct ProgramSource {
    // Vertex stage at 0, fragment stage at 1, the same order as in the override table. Neither
    // text has a version line, since the prefix supplies it.
    const char* stages[2];
    // True when the vertex stage declares aNormal, which then gets its fixed attribute location
    // before linking.
    bool hasNormal;
    bool lights;  // has lit variants
};

// Indexed by the ProgramKind value, so the rows must stay in the order of that enum. The layer
// program has no row: it is the Lighting row built with VX_LAYER 1.
constexpr std::array<ProgramSource, kProgramCount> kSources = {{
    {{kLightingVertex, kLightingFragment}, true, true},
    {{kShadowVertex, kShadowedFragment}, true, true},
    {{kDepthVertex, kDepthFragment}, false, false},
}};

// Replacement sources by kind and stage; null means the built-in text. Only the pointer is kept,
// so the string must live as long as builds may read it. An entry for Lighting also reaches the
// layer program, which is built from the same kind.
std::array<std::array<const char*, 2>, kProgramCount> overrides{};

// [SECTION] Building ----------------------------------------------------------

std::string infoLog(GLuint object, bool program) {
    // Stays 0 if the query fails, which then reads as an empty log.
    GLint length = 0;
    // Shaders and programs have separate query calls, and a name of one sort is an error in the
    // other, so the caller has to say which it passes.
    program ? glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length)
            : glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    // GL's length counts the terminating zero, and is 0 when there is no log. At least one
    // character is allocated, so the text is terminated in that case too.
    std::string text(size_t(length > 0 ? length : 1), '\0');
    program ? glGetProgramInfoLog(object, length, nullptr, text.data())
            : glGetShaderInfoLog(object, length, nullptr, text.data());
    // The string keeps GL's terminating zero inside its size; callers print it through c_str(),
    // which stops there.
    return text;
}

// A replaced source (test seam) is taken as it stands; the built-in ones get
// the version line and the variant's switches in front.
GlShaderName compileStage(GLenum type, const char* source, const char* prefix) {
    // The holder owns the shader from here on, so every return below either hands it over or
    // deletes it.
    GlShaderName shader(glCreateShader(type));
    // GL joins the two strings as if they were one text. The prefix has to come first because
    // #version must precede everything but blanks and comments, and the switches must be defined
    // before the first #if.
    const char* parts[2] = {prefix, source};
    if (prefix)
        glShaderSource(shader.get(), 2, parts, nullptr);
    else
        glShaderSource(shader.get(), 1, &source, nullptr);
    glCompileShader(shader.get());
    // Starts as failed: a query that raises a GL error, as for a name of 0, leaves it untouched
    // and so counts as a failed compile.
    GLint ok = GL_FALSE;
    glGetShaderiv(shader.get(), GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        // The log has to be read before the return, since the holder deletes the shader on the way
        // out.
        debugLog("shader compile failed: %s", infoLog(shader.get(), false).c_str());
        return {};
    }
    return shader;
}

// One list of names serves all variants. A name that a variant does not declare, or declares
// without using, gets location -1, and glUniform calls on -1 are silently ignored, so the same
// code can set uniforms for any variant. Locations may differ between programs, so they are looked
// up again after each link and are valid for that program alone.
UniformLocations lookUpUniforms(GLuint p) {
    UniformLocations u;
    auto at = [p](const char* name) { return glGetUniformLocation(p, name); };
    u.view = at("view");
    u.projection = at("projection");
    u.matrices = at("matrices");
    u.matrixBase = at("matrixBase");
    u.matrixStride = at("matrixStride");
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
    // The second slot's names exist only with VX_SLOTS 2; one-slot variants get -1 for all of
    // them.
    u.yTex2 = at("Ytex2");
    u.uTex2 = at("Utex2");
    u.vTex2 = at("Vtex2");
    u.yuvaTex2 = at("YUVAtex2");
    u.hardAlpha2 = at("hardalpha2");
    u.useGlobalAlpha2 = at("useglobalalpha2");
    u.globalAlpha2 = at("globalalpha2");
    u.shadowMap = at("shadowMap");
    u.shadowmapWidth = at("shadowmapWidth");
    u.shadowmapHeight = at("shadowmapHeight");
    // fitSize and coverMark are compiled out of the layer variants, so setting them there has no
    // effect.
    u.fitSize = at("fitSize");
    u.coverMark = at("coverMark");
    return u;
}

// Builds one program for one combination of switches. `out` is written only after a successful
// link, so a failure leaves it as it was, and the local holders delete whatever had been made.
bool buildVariant(ProgramKind kind, bool layer, bool planar, bool lit, bool twoSlots, ProgramVariant& out) {
    const auto k = static_cast<size_t>(kind);
    const ProgramSource& src = kSources[k];
    // The text takes 88 characters plus its terminator, whatever the switches, as each value is
    // one digit. snprintf would cut a longer text off without a word, so a new switch has to fit
    // as well.
    char prefix[160];
    // A packed, lit, two-slot variant outside a layer gets VX_PLANAR 0, VX_LIT 1, VX_SLOTS 2 and
    // VX_LAYER 0. The last newline matters: the source's first line follows directly and would
    // otherwise become part of the #define.
    std::snprintf(
        prefix, sizeof prefix,
        "#version 330\n#define VX_PLANAR %d\n#define VX_LIT %d\n#define VX_SLOTS %d\n#define VX_LAYER %d\n",
        planar ? 1 : 0, lit ? 1 : 0, twoSlots ? 2 : 1, layer ? 1 : 0);
    // An override is passed without the prefix, so it must bring its own #version line. The
    // switches do not reach it, and each variant of the kind compiles the same text.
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
    // Deleting an attached shader only marks it in GL; it goes when the program does. This is why
    // the holders can let go of both stages right after the link.
    glAttachShader(program.get(), vertex.get());
    glAttachShader(program.get(), fragment.get());
    // Attribute bindings take effect at link time, so they must come before glLinkProgram. Fixed
    // locations let one vertex layout feed every variant, where the linker could otherwise number
    // the inputs differently in each.
    glBindAttribLocation(program.get(), kAttribPosition, "aPos");
    glBindAttribLocation(program.get(), kAttribUv, "aUV");
    if (src.hasNormal) glBindAttribLocation(program.get(), kAttribNormal, "aNormal");
    glBindAttribLocation(program.get(), kAttribRange, "aRange");
    glLinkProgram(program.get());
    // The linked program keeps what it needs of its stages.
    vertex.reset();
    fragment.reset();
    GLint ok = GL_FALSE;
    glGetProgramiv(program.get(), GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        debugLog("program link failed: %s", infoLog(program.get(), true).c_str());
        VX_WARNING();
        return false;
    }
    // The lookup must come before the move below, which leaves `program` holding 0.
    out.uniforms = lookUpUniforms(program.get());
    // Move assignment deletes a program that `out` already held before taking over the new one.
    out.program = std::move(program);
    return true;
}

// One program: its variants for planar and packed textures, lit and unlit
// (when it lights), one and two texture slots; for a layer (VX_LAYER 1)
// when `layer`.
std::unique_ptr<ShaderProgram> buildProgram(ProgramKind kind, bool layer = false) {
    // A kind with lights gets 8 variants (2 texture layouts x 2 lightings x 2 slot counts), one
    // without gets 4. The four calls in buildPrograms thus link 8 + 8 + 4 + 8 = 28 programs.
    auto record = std::make_unique<ShaderProgram>();
    // Set before the loop, which reads it to decide whether lit variants are built.
    record->lights = kSources[static_cast<size_t>(kind)].lights;
    for (const bool planar : {false, true})
        for (const bool lit : {false, true}) {
            // The lit entries of such a program stay empty, so whoever picks a variant must ask
            // for an unlit one when `lights` is false.
            if (lit && !record->lights) continue;
            for (const bool twoSlots : {false, true}) {
                // A reference into the record, so the variant is built in place and is owned by
                // the record as soon as it links.
                ProgramVariant& v = record->variants[ShaderProgram::index(planar, lit, twoSlots)];
                if (!buildVariant(kind, layer, planar, lit, twoSlots, v))
                    return nullptr;  // the variants built so far go with the record
            }
        }
    return record;
}

// One triangle that covers the whole viewport, made from gl_VertexID with no vertex buffer, so it
// is drawn as three vertices. Its long edge runs from (3, -1) to (-1, 3) and passes through the
// corner (1, 1), so the visible square lies wholly inside.
constexpr const char* kSampleCopyVertex =
    "#version 330\n"
    "void main() {\n"
    "    vec2 p[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));\n"
    "    gl_Position = vec4(p[gl_VertexID], 0.0, 1.0);\n"
    "}\n";

// rect holds the rectangle's left column, its top row counted in GL's upward direction, and the
// number of samples. With rect (10, 99, 4), the target texel (6, 2) is pixel 1, sample 2, and
// reads layer texel (11, 97). Target row 0 thus takes the top row, which turns the rows over for
// the read-back. texelFetch returns the stored sample unfiltered, and the target must be samples
// times as wide as the rectangle.
constexpr const char* kSampleCopyFragment =
    "#version 330\n"
    "uniform sampler2DMS layer;\n"
    "uniform ivec3 rect;\n"
    "out vec4 sampleValue;\n"
    "void main() {\n"
    "    ivec2 p = ivec2(gl_FragCoord.xy);\n"
    "    int pixel = p.x / rect.z;\n"
    "    sampleValue = texelFetch(layer, ivec2(rect.x + pixel, rect.y - p.y), p.x - pixel * rect.z);\n"
    "}\n";

}  // namespace

// Returns an empty holder on failure, after the compile or link log has been written. Both stages
// carry their own version line, hence the null prefix.
GlProgramName buildSampleCopy() {
    GlShaderName vertex = compileStage(GL_VERTEX_SHADER, kSampleCopyVertex, nullptr);
    GlShaderName fragment = compileStage(GL_FRAGMENT_SHADER, kSampleCopyFragment, nullptr);
    // Tested only after both compiles, so if both stages are broken both logs appear.
    if (!vertex || !fragment) return {};
    GlProgramName program(glCreateProgram());
    glAttachShader(program.get(), vertex.get());
    glAttachShader(program.get(), fragment.get());
    glLinkProgram(program.get());
    GLint ok = GL_FALSE;
    glGetProgramiv(program.get(), GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        debugLog("program link failed: %s", infoLog(program.get(), true).c_str());
        return {};
    }
    // glUniform acts on the program in use, so it has to be bound to point the sampler at texture
    // unit 0. Afterwards no program is in use; one that was bound before the call is not restored.
    glUseProgram(program.get());
    glUniform1i(glGetUniformLocation(program.get(), "layer"), 0);
    glUseProgram(0);
    return program;
}

// Each step runs only if the one before it succeeded, so for a Programs that comes in empty, a
// non-null `layer` at the end means that all four exist. Otherwise everything made so far is
// released and -1 returned, leaving no half-built set.
int buildPrograms(Programs& programs) {
    programs.lighting = buildProgram(ProgramKind::Lighting);
    if (programs.lighting) programs.shadowedLighting = buildProgram(ProgramKind::ShadowedLighting);
    if (programs.shadowedLighting) programs.depth = buildProgram(ProgramKind::Depth);
    if (programs.depth) programs.layer = buildProgram(ProgramKind::Lighting, true);
    if (programs.layer) return 0;
    releasePrograms(programs);
    return -1;
}

// May be called on a partly built or already released set, since resetting an empty pointer does
// nothing. It deletes GL names, so the context must still be current.
void releasePrograms(Programs& programs) {
    programs.lighting.reset();
    programs.shadowedLighting.reset();
    programs.depth.reset();
    programs.layer.reset();
    // Assigning an empty buffer deletes both GL names; the next store makes them anew.
    programs.matrices = MatrixBuffer{};
}

// Replaces the matrices from the start of the buffer. `count` is in floats: 4 to a texel, 16 to a
// matrix. The texture is left bound to its unit for the draws that follow.
bool MatrixBuffer::store(const float* data, size_t count) {
    // Asked once, on the first call, and then kept for the process.
    static const GLint maxTexels = [] {
        GLint v = 65536;  // the least any driver offers
        glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &v);
        return v;
    }();
    // The limit is in texels. At 65536 texels that is 262144 floats, or 16384 matrices, which
    // serves 8192 sub-models when each has a model and a shadow matrix.
    if (count / 4 > size_t(maxTexels)) return VX_FAIL(false);
    if (!buffer) {
        buffer = GlBufferName::generate();
        texture = GlTextureName::generate();
        // Makes the first non-empty store count as growth, which allocates the storage and
        // attaches it to the texture. A first call with count 0 does neither and leaves that to a
        // later one.
        capacity = 0;
        // One of the two may have been made, so both are dropped together; the next call then
        // starts over instead of working with half a pair.
        if (!buffer || !texture) {
            *this = MatrixBuffer{};
            return VX_FAIL(false);
        }
    }
    glBindBuffer(GL_TEXTURE_BUFFER, buffer.get());
    // Kept in a variable because capacity changes below, while the attachment at the end still
    // needs to know.
    const bool grow = count > capacity;
    if (grow) {
        // At least doubles, so slowly rising counts do not reallocate every frame, and starts at
        // 1024 floats or 64 matrices. From 1024, a count of 1100 gives 2048, while 5000 gives
        // exactly 5000.
        capacity = std::max(count, std::max<size_t>(capacity * 2, 1024));
        // Doubling may overshoot what the texture can address. The cap still holds the data, as a
        // count of whole texels above it was refused earlier.
        capacity = std::min(capacity, size_t(maxTexels) * 4);
        // Null data allocates without filling. The old contents are lost, which is fine because
        // each call writes its matrices in full.
        glBufferData(GL_TEXTURE_BUFFER, GLsizeiptr(capacity * sizeof(float)), nullptr, GL_STREAM_DRAW);
    }
    // Skipped for an empty set, so `data` may be null then. Floats beyond `count` keep values from
    // earlier calls, so matrixBase and the sub-model indices must stay within what was stored
    // last.
    if (count > 0) glBufferSubData(GL_TEXTURE_BUFFER, 0, GLsizeiptr(count * sizeof(float)), data);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    // This unit stays active after the call. Code that binds another texture has to select its own
    // unit first, or it would work on the matrices' unit.
    glActiveTexture(GL_TEXTURE0 + kUnitMatrices);
    glBindTexture(GL_TEXTURE_BUFFER, texture.get());
    // Makes the buffer the texture's storage, four floats to a texel as matrixAt expects. It acts
    // on the bound texture, so it must follow the bind above; without growth the earlier
    // attachment still holds.
    if (grow) glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, buffer.get());
    return true;
}

namespace testing {
// Takes effect at the next build; programs already linked are unchanged. A null source brings the
// built-in text back. Masking the stage keeps the index in range: 0 is the vertex stage, 1 the
// fragment stage, and other values count by their lowest bit.
void overrideShaderSource(ProgramKind kind, int stage, const char* source) {
    overrides[static_cast<size_t>(kind)][static_cast<size_t>(stage & 1)] = source;
}
}  // namespace testing

}  // namespace vx
