il_ps_2_0
dcl_input_interp(linear) v0
dcl_input_interp(linear) v1
dcl_input_interp(linear) v2
dcl_input_interp(linear) v3
dcl_output_generic o0
dcl_literal l0, 60.0, 0.5, 0.25, 0.0
mov r0, v0
mov r1, v3
mad r0, r0, l0.y, v0
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v1
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v2
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v0
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v1
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v2
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v0
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v1
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v2
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v0
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v1
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v2
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v0
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v1
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v2
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v0
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v1
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v2
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v0
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v1
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v2
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v0
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v1
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v2
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v0
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v1
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v2
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v0
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v1
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
mad r0, r0, l0.y, v2
ifc_relop(lt) r0.x, v1.y
add r1, r1, r0
endif
add r0, r0, r1
mov o0, r0
end
