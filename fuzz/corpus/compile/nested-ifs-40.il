il_ps_2_0
dcl_input_interp(linear) v0
dcl_input_interp(linear) v1
dcl_input_interp(linear) v2
dcl_input_interp(linear) v3
dcl_output_generic o0
dcl_literal l0, 60.0, 0.5, 0.25, 0.0
mov r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
ifc_relop(ge) r0.x, v3.w
add r0, r0, v0
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
endif
mov o0, r0
end
